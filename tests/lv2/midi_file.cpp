#include "midi_file.h"

#include <algorithm>
#include <fstream>

void writeMidiFile(const std::string& path, const std::vector<std::array<uint32_t, 4>>& events,
                   const std::vector<std::pair<uint32_t, uint32_t>>& tempi) {
    struct Item {
        uint32_t tick;
        std::vector<uint8_t> bytes;
    };
    std::vector<Item> items;
    for (const auto& [tick, micro] : tempi)
        items.push_back({tick, {0xFF, 0x51, 0x03, uint8_t(micro >> 16), uint8_t(micro >> 8), uint8_t(micro)}});
    for (const auto& e : events) items.push_back({e[0], {uint8_t(e[1]), uint8_t(e[2]), uint8_t(e[3])}});
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.tick < b.tick; });
    std::vector<uint8_t> track;
    uint32_t last = 0;
    for (const Item& item : items) {
        uint32_t delta = item.tick - last;
        last = item.tick;
        uint8_t varlen[5];
        int n = 0;
        varlen[n++] = delta & 0x7F;
        while ((delta >>= 7) != 0) varlen[n++] = 0x80 | (delta & 0x7F);
        while (n > 0) track.push_back(varlen[--n]);
        track.insert(track.end(), item.bytes.begin(), item.bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::ofstream out(path, std::ios::binary);
    const uint8_t header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    const uint32_t size = static_cast<uint32_t>(track.size());
    const uint8_t trackHeader[] = {
        'M', 'T', 'r', 'k', uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    out.write(reinterpret_cast<const char*>(trackHeader), sizeof trackHeader);
    out.write(reinterpret_cast<const char*>(track.data()), static_cast<std::streamsize>(track.size()));
}
