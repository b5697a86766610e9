// The server-list parsers on any list: no crash, and a revisions plan never grows past its
// bound whatever the lines say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "updater/transfer/ServerLists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    RevisionPlan plan;
    VrkFileMap map;
    bool revisionsOk = true, packagesOk = true;
    size_t start = 0;
    while (start <= text.size() && (revisionsOk || packagesOk)) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (revisionsOk)
            revisionsOk = ParseRevisionLine(1000, line, plan);
        if (packagesOk)
            packagesOk = ParseVrkFileLine(line, map);
        if (plan.size() > kLargestPlan)
            std::abort();
        start = end + 1;
    }
    return 0;
}
