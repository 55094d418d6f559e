// The showcase that modhost demo renders: everything is built in, so the
// demo needs no argument.
//
//   validation/wavebank.txt, validation/beatdelay.txt   both plug-ins validated
//   waveforms/NN-name.wav        each of the 32 waveforms, 1 s at 220 Hz
//   waveforms.png                the 32 single cycles and their harmonic spectra
//   unison-sync.wav              a hard-synced saw sweeping up, unison from 1.5 s
//   unison-sync-spectrogram.png  its spectrogram
//   tempo-delay-times.csv/.png   the tempo module's delay times, 40 to 240 BPM,
//                                seven note values, dotted or not
//   plots/                       the data and gnuplot scripts behind the pictures
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ShowcaseItem {
    std::string path;
    std::string what;
};

struct ShowcasePlugins {
    std::string wavebank;   // path of libwavebank.so
    std::string beatdelay;  // path of libbeatdelay.so
};

// Renders the showcase into `outDir` (created if needed). `made` is told
// of every file as soon as it exists. Throws CommandError on failure.
void renderShowcase(const ShowcasePlugins& plugins, const std::string& outDir,
                    const std::function<void(const ShowcaseItem&)>& made);

// The picture files among the showcase's output, for docs/images.
std::vector<std::string> showcasePictures();
