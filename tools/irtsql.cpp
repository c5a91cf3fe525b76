// Stand-in for the exchange's query program "irtsql.exe": records its arguments; when
// KV_IRTSQL_RESPONSE names a file, copies it to the path after "-o" (the output file the caller
// reads back), else writes nothing; then ends with the chosen code (stand_in.h, prefix
// KV_IRTSQL). Runs no SQL.
#include <string.h>

#include "tools/stand_in.h"

int main(int argc, char** argv) {
    const std::string prefix = "KV_IRTSQL";
    if (!stand_in::Record(prefix, argc, argv)) {
        return 120;
    }
    stand_in::Delay(prefix);
    const char* response = stand_in::Setting(prefix, "RESPONSE");
    if (response != nullptr && *response != '\0') {
        for (int i = 1; i < argc; ++i) {
            if (strncmp(argv[i], "-o", 2) == 0) {
                if (!stand_in::CopyFile(response, argv[i] + 2)) {
                    return 121;
                }
                break;
            }
        }
    }
    return stand_in::NumberSetting(prefix, "EXIT");
}
