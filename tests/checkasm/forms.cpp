// SPDX-License-Identifier: BSD-2-Clause
// Which forms the machine can run: the kernel tables filled for each feature
// mask in turn, restricted to the detected features.
#include <cstdio>
#include <string>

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
    installEncoderKernels(forms.portableEncoder, 0);
    const uint32_t detected = detectProcessorFeatures();
    // Every combination of the mask bits, so each form that any processor
    // mask can select is checked.
    struct Bit {
        const char *name;
        uint32_t bit;
    };
    const Bit bits[] = {{"mmx", kFeatureMmx}, {"sse", kFeatureSse}, {"sse2", kFeatureSse2}, {"avx2", kFeatureAvx2}};
    for (uint32_t combination = 1; combination < 16; ++combination) {
        uint32_t mask = 0;
        std::string name;
        for (int i = 0; i < 4; ++i) {
            if (!(combination & (1u << i))) continue;
            mask |= bits[i].bit;
            if (!name.empty()) name += '+';
            name.append(bits[i].name);
        }
        if ((mask & detected) != mask) {
            std::printf("skipping %s: not supported here\n", name.c_str());
            continue;
        }
        Form form;
        form.name = name;
        installKernels(form.table, mask);
        installEncoderKernels(form.encoder, mask);
        forms.all.push_back(form);
    }
    return forms;
}

} // namespace checkasm
