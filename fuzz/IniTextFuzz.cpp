// The INI reader (self-patch switch, settings store) on any text: no crash, and a value set
// is read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kvo/IniText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kvo::CIniText ini(text);
    (void)ini.GetValue("SelfPatch", "Run");
    ini.SetValue("SelfPatch", "Run", "1");
    if (ini.GetValue("SelfPatch", "Run") != std::optional<std::string>("1"))
        std::abort();
    return 0;
}
