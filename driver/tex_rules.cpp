// SPDX-License-Identifier: MIT
#include "tex_rules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <kpathsea/kpathsea.h>
}

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "tex_names.h"

namespace {

kpathsea tex = nullptr;

// kpathsea's checks keep the setting's value they read (an allocation of
// the library's own, never freed): not this program's leak to report.
bool library_check(boolean (*check)(kpathsea, const_string), const char *name) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    const bool ok = check(tex, name);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    return ok;
}

// Why kpathsea refused name, in the words of its own tests: an absolute name
// (outside TEXMFOUTPUT), a ".." component, a dot file; the setting's value
// closes the phrase.
const char *refusal(const char *name, const char *setting, const char *verb,
                    const char *fallback) {
    char *setting_value = kpathsea_var_value(tex, setting);
    const char *value = setting_value != nullptr ? setting_value : fallback;
    const char *slash = std::strrchr(name, '/');
    const char *last = slash != nullptr ? slash + 1 : name;
    const char *what = "a name";
    if (name[0] == '/') {
        what = "an absolute name";
    } else if (has_parent_component(name)) {
        what = "a '..' component";
    } else if (last[0] == '.' || last[0] == '\0') {
        what = "a dot file";
    }
    static char text[160];
    std::snprintf(text, sizeof text, "%s, which TeX may not %s (%s = %.20s)", what, verb,
                  setting, value);
    std::free(setting_value);
    return text;
}

}  // namespace

void start_tex_rules(const char *argv0) {
    tex = kpathsea_new();
    const char *name = std::getenv("progname");
    kpathsea_set_program_name(tex, argv0, name != nullptr && *name != '\0' ? name : nullptr);
}

const char *refuse_reading(const char *name) {
    if (library_check(kpathsea_in_name_ok_silent, name)) return nullptr;
    return refusal(name, "openin_any", "read", "a");
}

const char *refuse_writing(const char *name) {
    if (library_check(kpathsea_out_name_ok_silent, name)) return nullptr;
    return refusal(name, "openout_any", "write", "p");
}
