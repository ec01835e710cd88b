// Which forms the machine can run: the kernel table filled for each feature
// mask in turn, restricted to the detected features.
#include <cstdio>

#include "checkasm.h"

namespace checkasm {

void Report::fail(const std::string &what) {
    if (failures < 20) std::fprintf(stderr, "FAIL %s\n", what.c_str());
    ++failures;
}

Forms collectForms() {
    using namespace tavp6;
    Forms forms;
    installKernels(forms.portable, 0);
    const uint32_t detected = detectProcessorFeatures();
    struct Mask {
        const char *name;
        uint32_t bits;
    };
    const Mask masks[] = {
        {"mmx", kFeatureMmx},
        {"sse", kFeatureSse},
        {"sse2", kFeatureSse2},
        {"mmx+sse2", kFeatureMmx | kFeatureSse2},
        {"sse+sse2", kFeatureSse | kFeatureSse2},
        {"avx2", kFeatureSse2 | kFeatureAvx2},
        {"all", kFeatureMmx | kFeatureSse | kFeatureSse2 | kFeatureAvx2},
    };
    for (const Mask &m : masks) {
        if ((m.bits & detected) != m.bits) {
            std::printf("skipping %s: not supported here\n", m.name);
            continue;
        }
        Form form;
        form.name = m.name;
        installKernels(form.table, m.bits);
        forms.all.push_back(form);
    }
    return forms;
}

} // namespace checkasm
