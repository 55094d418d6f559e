// The LV2 plug-in every bundle carries: one binary for every module. It
// reads its bundle's wrapper.conf to learn the plug-in URI it stands for,
// loads the module library from the same bundle and drives it through
// ModuleDriver. Hosts meet only the C entry lv2_descriptor; everything
// else is hidden (-fvisibility=hidden), so that two bundles' wrappers in
// one process never bind to each other's symbols.
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/morph/morph.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "bundle_config.h"
#include "module_driver.h"
#include "shared_library.h"

namespace {

// The block size when the host tells none (buf-size options).
constexpr int32_t kDefaultBlockSize = 512;

struct Uris {
    LV2_URID midiEvent = 0, atomObject = 0, atomBlank = 0, atomFloat = 0, atomDouble = 0, atomInt = 0, atomLong = 0,
             atomUrid = 0, timePosition = 0, timeBpm = 0, cvPort = 0, controlPort = 0, currentType = 0, maxBlock = 0,
             nominalBlock = 0;
    explicit Uris(const LV2_URID_Map& map) {
        const auto id = [&](const char* uri) { return map.map(map.handle, uri); };
        midiEvent = id(LV2_MIDI__MidiEvent);
        atomObject = id(LV2_ATOM__Object);
        atomBlank = id(LV2_ATOM__Blank);
        atomFloat = id(LV2_ATOM__Float);
        atomDouble = id(LV2_ATOM__Double);
        atomInt = id(LV2_ATOM__Int);
        atomLong = id(LV2_ATOM__Long);
        atomUrid = id(LV2_ATOM__URID);
        timePosition = id(LV2_TIME__Position);
        timeBpm = id(LV2_TIME__beatsPerMinute);
        cvPort = id(LV2_CORE__CVPort);
        controlPort = id(LV2_CORE__ControlPort);
        currentType = id(LV2_MORPH__currentType);
        maxBlock = id(LV2_BUF_SIZE__maxBlockLength);
        nominalBlock = id(LV2_BUF_SIZE__nominalBlockLength);
    }
};

struct Wrapper {
    Uris uris;
    std::unique_ptr<SharedLibrary> library;
    std::unique_ptr<ModuleDriver> driver;
    const LV2_Atom_Sequence* midi = nullptr;
    const LV2_Atom_Sequence* time = nullptr;
    LV2_URID typeAnswer = 0;  // what options get() points the host at
};

// The bundle's wrapper.conf, read once, found from this binary's own path.
struct Identity {
    std::string uri;
    LV2_Descriptor descriptor{};
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void report(const LV2_Log_Log* log, LV2_URID_Map* map, const std::string& text) {
    if (log == nullptr) return;
    const LV2_URID error = map != nullptr ? map->map(map->handle, LV2_LOG__Error) : 0;
    log->printf(log->handle, error, "pinworks: %s\n", text.c_str());
}

std::optional<double> numberAtom(const Uris& uris, const LV2_Atom* atom) {
    if (atom == nullptr) return std::nullopt;
    if (atom->type == uris.atomFloat) return reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    if (atom->type == uris.atomDouble) return reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    if (atom->type == uris.atomInt) return reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    if (atom->type == uris.atomLong) return static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    return std::nullopt;
}

int32_t blockSizeFrom(const Uris& uris, const LV2_Options_Option* options) {
    std::optional<int32_t> nominal, maximum;
    for (const LV2_Options_Option* o = options; o != nullptr && o->key != 0; ++o) {
        if (o->type != uris.atomInt || o->value == nullptr) continue;
        const int32_t value = *static_cast<const int32_t*>(o->value);
        if (value <= 0) continue;
        if (o->key == uris.nominalBlock) nominal = value;
        if (o->key == uris.maxBlock) maximum = value;
    }
    return nominal.value_or(maximum.value_or(kDefaultBlockSize));
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundlePath,
                       const LV2_Feature* const* features) {
    LV2_URID_Map* map = nullptr;
    const LV2_Log_Log* log = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0) map = static_cast<LV2_URID_Map*>((*f)->data);
        if (std::strcmp((*f)->URI, LV2_LOG__log) == 0) log = static_cast<const LV2_Log_Log*>((*f)->data);
        if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>((*f)->data);
    }
    if (map == nullptr) {
        report(log, map, std::string(descriptor->URI) + ": the host offers no urid:map, which this plug-in requires");
        return nullptr;
    }
    try {
        const std::string bundle = bundlePath != nullptr ? bundlePath : "";
        const std::string folder = bundle.empty() || bundle.back() != '/' ? bundle + "/" : bundle;
        const std::optional<BundleConfig> config = readBundleConfig(folder + kBundleConfigName);
        if (!config) {
            report(log, map, folder + kBundleConfigName + " is missing or incomplete");
            return nullptr;
        }
        const std::string path = folder + config->library;
        const std::optional<std::string> digest = fileDigest(path);
        if (!digest) {
            report(log, map, path + ": the module library is missing from its bundle (make the bundle again)");
            return nullptr;
        }
        if (*digest != config->digest) {
            report(log, map,
                   path +
                       ": not the module library the bundle was made from (its ports describe another module; "
                       "make the bundle again with modhost lv2)");
            return nullptr;
        }
        auto wrapper = std::make_unique<Wrapper>(Wrapper{Uris(*map), nullptr, nullptr, nullptr, nullptr, 0});
        wrapper->library = std::make_unique<SharedLibrary>(SharedLibrary::open(path));
        wrapper->driver = std::make_unique<ModuleDriver>(*wrapper->library, static_cast<float>(rate),
                                                         blockSizeFrom(wrapper->uris, options));
        return wrapper.release();
    } catch (const std::exception& e) {
        report(log, map, std::string(descriptor->URI) + ": " + e.what());
    } catch (...) {
        report(log, map, std::string(descriptor->URI) + ": the module could not be instantiated");
    }
    return nullptr;
}

Wrapper& self(LV2_Handle handle) { return *static_cast<Wrapper*>(handle); }

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    Wrapper& w = self(handle);
    const PortLayout& layout = w.driver->layout();
    if (layout.midiPort && port == *layout.midiPort) w.midi = static_cast<const LV2_Atom_Sequence*>(data);
    if (layout.timePort && port == *layout.timePort) w.time = static_cast<const LV2_Atom_Sequence*>(data);
    w.driver->connect(port, data);
}

void activate(LV2_Handle handle) {
    try {
        self(handle).driver->activate();
    } catch (...) {
        // Nothing to tell: LV2's activate has no way to fail. The module
        // keeps what it had.
    }
}

// Out of line, so that a period without events does not pay for its
// registers.
[[gnu::noinline]] void readMidi(Wrapper& w, uint32_t frames) {
    LV2_ATOM_SEQUENCE_FOREACH(w.midi, event) {
        if (event->body.type != w.uris.midiEvent || event->body.size < 3) continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(event + 1);
        const int64_t at = event->time.frames;
        const uint32_t frame = at < 0 ? 0 : (at >= frames ? frames - 1 : static_cast<uint32_t>(at));
        const int kind = bytes[0] & 0xF0;  // every channel
        const int channel = bytes[0] & 0x0F;
        const int key = bytes[1] & 0x7F;
        if (kind == 0x90 && (bytes[2] & 0x7F) > 0)
            w.driver->note(frame, true, channel, key);
        else if (kind == 0x80 || kind == 0x90)
            w.driver->note(frame, false, channel, key);
    }
}

[[gnu::noinline]] void readTime(Wrapper& w, uint32_t frames) {
    LV2_ATOM_SEQUENCE_FOREACH(w.time, event) {
        if (event->body.type != w.uris.atomObject && event->body.type != w.uris.atomBlank) continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (object->body.otype != w.uris.timePosition) continue;
        const LV2_Atom* bpm = nullptr;
        lv2_atom_object_get(object, w.uris.timeBpm, &bpm, 0);
        const std::optional<double> tempo = numberAtom(w.uris, bpm);
        if (!tempo) continue;
        const int64_t at = event->time.frames;
        const uint32_t frame = at < 0 ? 0 : (at >= frames ? frames - 1 : static_cast<uint32_t>(at));
        w.driver->tempo(frame, static_cast<float>(*tempo));
    }
}

// A sequence with at least one event; most periods' are empty.
bool holdsEvents(const LV2_Atom_Sequence* sequence) {
    return sequence != nullptr && sequence->atom.size > sizeof(LV2_Atom_Sequence_Body);
}

void run(LV2_Handle handle, uint32_t frames) {
    Wrapper& w = self(handle);
    if (frames > 0) {
        // Both inputs in frame order: notes and tempo do not meet in one
        // module (a pitch pin and a BPM pin), so each list is read whole.
        if (holdsEvents(w.midi)) readMidi(w, frames);
        if (holdsEvents(w.time)) readTime(w, frames);
    }
    w.driver->run(frames);
}

void deactivate(LV2_Handle handle) { self(handle).driver->deactivate(); }

void cleanup(LV2_Handle handle) {
    auto* w = static_cast<Wrapper*>(handle);
    w->driver.reset();  // closes the instance while its library is loaded
    delete w;
}

// Morph ports: the host tells a stream input's type through the options
// interface (morph:currentType, on the port as subject).
uint32_t optionsGet(LV2_Handle handle, LV2_Options_Option* options) {
    Wrapper& w = self(handle);
    uint32_t result = LV2_OPTIONS_SUCCESS;
    for (LV2_Options_Option* o = options; o != nullptr && o->key != 0; ++o) {
        if (o->context != LV2_OPTIONS_PORT || o->key != w.uris.currentType ||
            !w.driver->setCvMode(o->subject, w.driver->cvMode(o->subject))) {
            result |= LV2_OPTIONS_ERR_BAD_KEY;
            continue;
        }
        w.typeAnswer = w.driver->cvMode(o->subject) ? w.uris.cvPort : w.uris.controlPort;
        o->size = sizeof(LV2_URID);
        o->type = w.uris.atomUrid;
        o->value = &w.typeAnswer;
    }
    return result;
}

uint32_t optionsSet(LV2_Handle handle, const LV2_Options_Option* options) {
    Wrapper& w = self(handle);
    uint32_t result = LV2_OPTIONS_SUCCESS;
    for (const LV2_Options_Option* o = options; o != nullptr && o->key != 0; ++o) {
        if (o->context != LV2_OPTIONS_PORT || o->key != w.uris.currentType) continue;  // others: nothing to do
        if (o->type != w.uris.atomUrid || o->value == nullptr) {
            result |= LV2_OPTIONS_ERR_BAD_VALUE;
            continue;
        }
        const LV2_URID type = *static_cast<const LV2_URID*>(o->value);
        if ((type != w.uris.cvPort && type != w.uris.controlPort) ||
            !w.driver->setCvMode(o->subject, type == w.uris.cvPort))
            result |= LV2_OPTIONS_ERR_BAD_VALUE;
    }
    return result;
}

const void* extensionData(const char* uri) {
    static const LV2_Options_Interface options{optionsGet, optionsSet};
    if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &options;
    return nullptr;
}

const Identity* identity() {
    static const Identity* known = []() -> const Identity* {
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&identity), &info) == 0 || info.dli_fname == nullptr) return nullptr;
        const std::optional<BundleConfig> config = readBundleConfig(folderOf(info.dli_fname) + "/" + kBundleConfigName);
        if (!config) return nullptr;
        auto* made = new Identity{config->uri, {}};  // lives as long as the binary is loaded
        made->descriptor = {made->uri.c_str(), instantiate, connectPort,  activate, run,
                            deactivate,        cleanup,     extensionData};
        return made;
    }();
    return known;
}

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    if (index != 0) return nullptr;
    try {
        const Identity* known = identity();
        return known != nullptr ? &known->descriptor : nullptr;
    } catch (...) {
        return nullptr;
    }
}
