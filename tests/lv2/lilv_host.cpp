#include "lilv_host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/morph/morph.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

float* alignedStart(std::vector<float>& buffer) {
    const auto address = reinterpret_cast<uintptr_t>(buffer.data());
    return buffer.data() + ((64 - address % 64) % 64) / sizeof(float);
}

}  // namespace

struct LilvHost::Impl {
    LilvWorld* world = nullptr;
    LilvInstance* instance = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map{this, &Impl::mapUri};
    LV2_Log_Log log{this, &Impl::logPrintf, &Impl::logVprintf};
    int32_t block = 256;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureRecords;
    std::vector<const LV2_Feature*> features;
    std::vector<float> controls;
    std::vector<std::vector<float>> audio;
    std::vector<std::vector<float>> spareAudio;  // the other buffers, with HostFeatures::moveBuffers
    bool moveBuffers = false;
    std::vector<std::vector<uint64_t>> atoms;  // 8-byte aligned atom buffers
    bool activated = false;
    std::map<uint32_t, std::vector<float>> cv;  // by port: the whole signal
    uint64_t played = 0;                        // frames run so far
    uint32_t frames = 0;
    LilvHost* owner = nullptr;

    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
        auto& known = static_cast<Impl*>(handle)->ids;
        const auto found = known.find(uri);
        if (found != known.end()) return found->second;
        const auto id = static_cast<LV2_URID>(known.size() + 1);
        known.emplace(uri, id);
        return id;
    }
    static int logVprintf(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
        char text[2048];
        const int n = std::vsnprintf(text, sizeof text, format, args);
        static_cast<Impl*>(handle)->owner->messages.emplace_back(text);
        return n;
    }
    static int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
        va_list args;
        va_start(args, format);
        const int n = logVprintf(handle, type, format, args);
        va_end(args);
        return n;
    }
    LilvNode* uri(const char* text) const { return lilv_new_uri(world, text); }
    bool portIs(uint32_t port, const char* klass) const {
        LilvNode* node = uri(klass);
        const bool is = lilv_port_is_a(plugin, lilv_plugin_get_port_by_index(plugin, port), node);
        lilv_node_free(node);
        return is;
    }
};

LilvHost::LilvHost(const std::vector<std::string>& bundles) : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->world = lilv_world_new();
    // The LV2 vocabularies (lv2-dev) for the classes and properties; the
    // plug-ins from the given bundles only.
    LilvNode* core = lilv_new_file_uri(impl_->world, nullptr, "/usr/lib/lv2/core.lv2/");
    lilv_world_load_bundle(impl_->world, core);
    lilv_node_free(core);
    for (const std::string& bundle : bundles) {
        LilvNode* node = lilv_new_file_uri(impl_->world, nullptr, (bundle + "/").c_str());
        lilv_world_load_bundle(impl_->world, node);
        lilv_node_free(node);
    }
}

LilvHost::~LilvHost() {
    if (impl_->instance != nullptr) {
        if (impl_->activated) lilv_instance_deactivate(impl_->instance);
        lilv_instance_free(impl_->instance);
    }
    lilv_world_free(impl_->world);
}

const LilvPlugin* LilvHost::plugin(const std::string& uri) const {
    LilvNode* node = lilv_new_uri(impl_->world, uri.c_str());
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(impl_->world), node);
    lilv_node_free(node);
    return found;
}

bool LilvHost::instantiate(const std::string& uri, double rate, const HostFeatures& features) {
    Impl& d = *impl_;
    d.plugin = plugin(uri);
    if (d.plugin == nullptr) return false;
    d.block = features.block;
    d.moveBuffers = features.moveBuffers;
    if (features.block > 0) {
        d.options.push_back({LV2_OPTIONS_INSTANCE, 0, Impl::mapUri(&d, LV2_BUF_SIZE__nominalBlockLength),
                             sizeof(int32_t), Impl::mapUri(&d, LV2_ATOM__Int), &d.block});
        d.options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
        d.featureRecords.push_back({LV2_OPTIONS__options, d.options.data()});
    }
    if (features.map) d.featureRecords.push_back({LV2_URID__map, &d.map});
    if (features.log) d.featureRecords.push_back({LV2_LOG__log, &d.log});
    for (const LV2_Feature& feature : d.featureRecords) d.features.push_back(&feature);
    d.features.push_back(nullptr);
    d.instance = lilv_plugin_instantiate(d.plugin, rate, d.features.data());
    if (d.instance == nullptr) return false;
    const uint32_t ports = lilv_plugin_get_num_ports(d.plugin);
    d.controls.assign(ports, 0.0f);
    d.audio.resize(ports);
    d.spareAudio.resize(ports);
    d.atoms.resize(ports);
    for (uint32_t p = 0; p < ports; ++p) {
        LilvNode* fallback = nullptr;
        lilv_port_get_range(d.plugin, lilv_plugin_get_port_by_index(d.plugin, p), &fallback, nullptr, nullptr);
        if (fallback != nullptr) d.controls[p] = lilv_node_as_float(fallback);
        lilv_node_free(fallback);
    }
    return true;
}

uint32_t LilvHost::portCount() const { return lilv_plugin_get_num_ports(impl_->plugin); }

std::string LilvHost::portSymbol(uint32_t port) const {
    return lilv_node_as_string(lilv_port_get_symbol(impl_->plugin, lilv_plugin_get_port_by_index(impl_->plugin, port)));
}

void LilvHost::setControl(const std::string& symbol, float value) {
    for (uint32_t p = 0; p < portCount(); ++p)
        if (portSymbol(p) == symbol) impl_->controls[p] = value;
}

std::vector<float> LilvHost::run(uint32_t frames, const std::vector<TimedMidi>& midi, float bpm, bool connectMidi) {
    prepare(frames, midi, bpm, connectMidi);
    runPrepared();
    return output();
}

std::vector<float> LilvHost::output() const {
    Impl& d = *impl_;
    std::vector<float> first;
    for (uint32_t p = 0; p < portCount(); ++p)
        if (d.portIs(p, LV2_CORE__AudioPort) && d.portIs(p, LV2_CORE__OutputPort)) {
            const float* start = alignedStart(d.audio[p]);
            first.assign(start, start + d.frames);
            break;
        }
    return first;
}

float* LilvHost::control(uint32_t port) { return &impl_->controls.at(port); }

bool LilvHost::declares(const char* feature) const {
    LilvNodes* features = lilv_plugin_get_supported_features(impl_->plugin);
    LilvNode* node = lilv_new_uri(impl_->world, feature);
    const bool found = lilv_nodes_contains(features, node);
    lilv_node_free(node);
    lilv_nodes_free(features);
    return found;
}

void LilvHost::runPrepared() {
    lilv_instance_run(impl_->instance, impl_->frames);
    impl_->played += impl_->frames;
}

bool LilvHost::setCv(const std::string& symbol, std::vector<float> signal) {
    Impl& d = *impl_;
    const auto* options =
        static_cast<const LV2_Options_Interface*>(lilv_instance_get_extension_data(d.instance, LV2_OPTIONS__interface));
    if (options == nullptr) return false;
    for (uint32_t p = 0; p < portCount(); ++p) {
        if (portSymbol(p) != symbol) continue;
        const LV2_URID type = Impl::mapUri(&d, LV2_CORE__CVPort);
        const LV2_Options_Option set[] = {{LV2_OPTIONS_PORT, p, Impl::mapUri(&d, LV2_MORPH__currentType),
                                           sizeof(LV2_URID), Impl::mapUri(&d, LV2_ATOM__URID), &type},
                                          {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        if (options->set(lilv_instance_get_handle(d.instance), set) != LV2_OPTIONS_SUCCESS) return false;
        d.cv[p] = std::move(signal);
        return true;
    }
    return false;
}

void LilvHost::activate() {
    if (impl_->activated) return;
    lilv_instance_activate(impl_->instance);
    impl_->activated = true;
}

void LilvHost::prepare(uint32_t frames, const std::vector<TimedMidi>& midi, float bpm, bool connectMidi) {
    Impl& d = *impl_;
    d.frames = frames;
    const LV2_URID midiEvent = Impl::mapUri(&d, LV2_MIDI__MidiEvent);
    for (uint32_t p = 0; p < portCount(); ++p) {
        if (d.portIs(p, LV2_CORE__AudioPort) && d.portIs(p, LV2_CORE__OutputPort)) {
            // On a cache line of its own, as hosts allocate them.
            if (d.moveBuffers) std::swap(d.audio[p], d.spareAudio[p]);
            d.audio[p].assign(frames + 16, 0.0f);
            lilv_instance_connect_port(d.instance, p, alignedStart(d.audio[p]));
        } else if (d.cv.count(p) != 0) {
            std::vector<float>& signal = d.cv[p];
            if (signal.size() < d.played + frames) signal.resize(d.played + frames, 0.0f);
            lilv_instance_connect_port(d.instance, p, signal.data() + d.played);
        } else if (d.portIs(p, LV2_ATOM__AtomPort)) {
            d.atoms[p].assign(1024, 0);
            LV2_Atom_Forge forge;
            lv2_atom_forge_init(&forge, &d.map);
            lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(d.atoms[p].data()),
                                      d.atoms[p].size() * sizeof(uint64_t));
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head(&forge, &sequence, 0);
            const bool isMidi = portSymbol(p) == "midi_in";
            if (isMidi) {
                for (const TimedMidi& event : midi) {
                    lv2_atom_forge_frame_time(&forge, event.frame);
                    lv2_atom_forge_atom(&forge, 3, midiEvent);
                    lv2_atom_forge_write(&forge, event.bytes, 3);
                }
            } else if (bpm > 0.0f) {
                lv2_atom_forge_frame_time(&forge, 0);
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object(&forge, &object, 0, Impl::mapUri(&d, LV2_TIME__Position));
                lv2_atom_forge_key(&forge, Impl::mapUri(&d, LV2_TIME__beatsPerMinute));
                lv2_atom_forge_float(&forge, bpm);
                lv2_atom_forge_pop(&forge, &object);
            }
            lv2_atom_forge_pop(&forge, &sequence);
            lilv_instance_connect_port(d.instance, p, isMidi && !connectMidi ? nullptr : d.atoms[p].data());
        } else {
            lilv_instance_connect_port(d.instance, p, &d.controls[p]);
        }
    }
    if (!d.activated) {
        lilv_instance_activate(d.instance);
        d.activated = true;
    }
}
