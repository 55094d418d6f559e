#include "legacy_module_host.h"

#include <cstring>

#include "module_exports.h"

namespace {

// What the host's event record holds once OpAddEvent has returned.
constexpr unsigned char kTakenBack = 0xA5;

}  // namespace

template <class Callbacks>
BasicLegacyModuleHost<Callbacks>::BasicLegacyModuleHost(const std::string& path, typename Callbacks::Answers answers,
                                                        Callback callback)
    : Base(path, std::move(answers)) {
    create(resolveLegacyMain(this->library()), callback);
}

template <class Callbacks>
BasicLegacyModuleHost<Callbacks>::BasicLegacyModuleHost(const SharedLibrary& library,
                                                        typename Callbacks::Answers answers, Callback callback)
    : Base(library, std::move(answers)) {
    create(resolveLegacyMain(this->library()), callback);
}

template <class Callbacks>
BasicLegacyModuleHost<Callbacks>::BasicLegacyModuleHost(const SharedLibrary& library, LegacyMainEntry main,
                                                        typename Callbacks::Answers answers, Callback callback,
                                                        bool keepWrongMagic)
    : Base(library, std::move(answers)) {
    create(main, callback, keepWrongMagic);
}

template <class Callbacks>
void BasicLegacyModuleHost<Callbacks>::create(LegacyMainEntry main, Callback callback, bool keepWrongMagic) {
    LegacyHostBlock* made = nullptr;
    {
        typename Callbacks::CreationScope creating(*this);
        made = main(Base::callbackFor(callback == Callback::Null));
    }
    this->adopt(made, "main", keepWrongMagic);
}

template <class Callbacks>
int32_t BasicLegacyModuleHost<Callbacks>::addEvent(uint32_t time, int32_t type, int32_t param1, int32_t param2,
                                                   uint32_t target) {
    LegacyEventRecord record{time, type, param1, param2, target};
    const int32_t result = this->dispatch(legacy::OpAddEvent, 0, 0, &record);
    // The plug-in was to copy the record; a kept reference now reads this.
    std::memset(static_cast<void*>(&record), kTakenBack, sizeof record);
    return result;
}

template class BasicLegacyModuleHost<RecordingHost>;
template class BasicLegacyModuleHost<FixedCallbacks>;
