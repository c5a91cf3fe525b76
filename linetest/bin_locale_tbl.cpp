#include "linetest/bin_locale_tbl.h"

#include "linetest/not_available.h"
#include "linetest/utils_run.h"

CBinLocaleTbl::~CBinLocaleTbl() {}

int CBinLocaleTbl::Read(const char*, const char*, int) {
    return LtuNotAvailable(LTU_LOG_FILE, "CBinLocaleTbl::Read()");
}

int CBinLocaleTbl::RowByIntKey(int, int, CSString&) {
    return LtuNotAvailable(LTU_LOG_FILE, "CBinLocaleTbl::RowByIntKey()");
}
