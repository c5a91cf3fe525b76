// Stand-in for the exchange's line-test program "ltu_cln.exe": records its arguments and ends
// with the chosen code (stand_in.h, prefix KV_LTU_CLN). Files no test.
#include "tools/stand_in.h"

int main(int argc, char** argv) {
    const std::string prefix = "KV_LTU_CLN";
    if (!stand_in::Record(prefix, argc, argv)) {
        return 120;
    }
    stand_in::Delay(prefix);
    return stand_in::NumberSetting(prefix, "EXIT");
}
