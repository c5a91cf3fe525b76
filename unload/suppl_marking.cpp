// The supplementary-service marking of an unl file: each line whose tariff code is one of the
// configured codes gets the service flag in its empty flag column; every other line is copied as
// it is.
#include <cstring>
#include <vector>

#include "platform/gridmoor/record.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/parser.h"
#include "platform/vantilo/paths.h"
#include "platform/vantilo/text.h"
#include "platform/vantilo/unl.h"
#include "unload/ama_manager.h"
#include "unload/informix_doc.h"
#include "unload/ivc_record.h"

namespace {

// The field of a marked line that holds its tariff code.
const int kTariffCodeField = 22;

// The parser's stored texts of the marking.
const int kCodeListText = 0;
const int kFlagText = 1;

// Output line of one input line: the line with the flag as content of its flag column, when the
// tariff code is a whole item of the code list and that column is present and empty. Any other
// case (no such code, a filled or missing column, a flag the column cannot hold, no room) gives a
// negative result, so the parser writes the line unchanged.
int MarkLine(const char* line, char* output, int outputSize, int codeField, int flagColumn,
             CParser* parser) {
    CSString code;
    if (gfUnlGetField(code, line, codeField) <= 0) {
        return -1;
    }
    if (gfFind(parser->GetStrValue(kCodeListText), code.GetText(), '|') < 0) {
        return -1;
    }
    const char* column = nullptr;
    if (gfUnlGetFieldPtr(line, flagColumn, &column) != 0) {
        return -1;  // the column is filled, or the line has no such column
    }
    CSString marked(line);
    int length = gfUnlSetField(marked, parser->GetStrValue(kFlagText), flagColumn);
    if (length < 0 || length >= outputSize) {
        return -1;
    }
    memcpy(output, marked.GetText(), static_cast<size_t>(length) + 1);
    return length;
}

}  // namespace

int CAMAManager::MarkSupplServices(const char* source, const char* targetFolder) {
    // Without a target folder the marked file would land in the working folder.
    if (source == nullptr || *source == '\0' || targetFolder == nullptr || *targetFolder == '\0') {
        return -6;
    }
    CSString codes{"125|127|"};
    CSString flag{"*21#"};
    int flagColumn = 16;
    ReadLoggedSetting("SupplTarifCode", codes);
    ReadLoggedSetting("SupplFlag", flag);
    ReadLoggedSetting("SupplDigitField", flagColumn);

    char target[GF_REPLACE_PATH_SIZE];
    int r = gfReplacePath(target, source, targetFolder, sizeof target);
    if (r < 0) {
        gfWriteLogItem(kDravolinUnloadLog, r, "MarkSupplServices()", targetFolder);
        return r;
    }
    // The target folder holding the source would have the marking write onto its own input.
    if (CRecord::IsSameFile(source, target)) {
        gfWriteLogItem(kDravolinUnloadLog, -9, "MarkSupplServices()", target);
        return -9;
    }
    CSString output;
    r = m_pDoc != nullptr ? m_pDoc->MakeUniqueFileName(target, output) : -6;
    if (r < 0) {
        gfWriteLogItem(kDravolinUnloadLog, r, "MarkSupplServices()", target);
        return r;
    }

    CParser parser;
    if (parser.StoreStrValue(kCodeListText, codes.GetText()) < 0 ||
        parser.StoreStrValue(kFlagText, flag.GetText()) < 0) {
        return -11;
    }
    // The line buffer's size is also the room the parser gives each line to grow by: the flag.
    std::vector<char> buffer(256 + static_cast<size_t>(flag.GetLength()));
    int count = 0;
    // "x": the output is created here or not at all, so no file of the same name is overwritten.
    r = parser.ReadRotor(source, output.GetText(), "wbx", buffer.data(),
                         static_cast<int>(buffer.size()), kTariffCodeField, flagColumn, count,
                         MarkLine);
    if (r < 0) {
        gfWriteLogItem(kDravolinUnloadLog, r, "MarkSupplServices()", output.GetText());
    }
    return r;
}
