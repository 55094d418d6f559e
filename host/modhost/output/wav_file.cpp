#include "modhost/output/wav_file.h"

#include <sndfile.h>

#include <filesystem>
#include <system_error>

#include "engine/exit_code.h"

void writeFloatWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate,
                   bool overwrite) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!overwrite && fs::exists(path, error))
        throw CommandError(ExitCode::OutputExists, path + ": exists; give --overwrite to replace it");
    if (channels.empty()) throw CommandError(ExitCode::OutputFailed, path + ": nothing to write");

    const std::string partial = path + ".partial";
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(partial.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw CommandError(ExitCode::OutputFailed, path + ": " + sf_strerror(nullptr));

    const std::size_t frames = channels.front().size();
    std::vector<float> interleaved;
    constexpr std::size_t chunk = 16384;
    bool ok = true;
    for (std::size_t first = 0; first < frames && ok; first += chunk) {
        const std::size_t n = std::min(chunk, frames - first);
        interleaved.resize(n * channels.size());
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < channels.size(); ++c)
                interleaved[i * channels.size() + c] = channels[c][first + i];
        ok = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(n)) == static_cast<sf_count_t>(n);
    }
    const std::string problem = ok ? "" : sf_strerror(file);
    if (sf_close(file) != 0 && ok) ok = false;
    if (!ok) {
        fs::remove(partial, error);
        throw CommandError(ExitCode::OutputFailed, path + ": writing failed: " + problem);
    }
    fs::rename(partial, path, error);
    if (error) {
        fs::remove(partial, error);
        throw CommandError(ExitCode::OutputFailed, path + ": " + error.message());
    }
}
