#include "modhost/inputs/midi_file.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

// portSMF's header uses memcpy and assert without including their headers.
#include <portSMF/allegro.h>

#include "engine/exit_code.h"

namespace {

constexpr std::size_t kLargestFile = 64u << 20;

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw CommandError(ExitCode::Usage, path + ": " + why);
}

// The format's default tempo is 120 BPM, portSMF's is 100. A tempo event
// of 120 BPM at tick 0 in front of the first track's events gives the
// format's default; a tempo the file sets at tick 0 comes after it and wins.
// Only the first track's length field and seven bytes change; the reading
// itself is portSMF's.
std::string withDefaultTempo(std::string bytes) {
    const std::size_t track = bytes.find("MTrk");
    if (bytes.rfind("MThd", 0) != 0 || track == std::string::npos || track + 8 > bytes.size()) return bytes;
    uint32_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[track + 4 + i]);
    const char tempo[] = {0x00, static_cast<char>(0xff), 0x51, 0x03, 0x07, static_cast<char>(0xa1), 0x20};
    length += sizeof tempo;
    for (std::size_t i = 0; i < 4; ++i) bytes[track + 4 + i] = static_cast<char>((length >> (8 * (3 - i))) & 0xff);
    bytes.insert(track + 8, tempo, sizeof tempo);
    return bytes;
}

// The header's division word says what a tick is. portSMF takes it as
// ticks per quarter note whatever it says: a file timed in SMPTE frames
// (top bit set: frames per second, negated, in the high byte, ticks per
// frame in the low one) would be read as some 59,000 ticks per quarter,
// and a division of 0 divides by zero and times nothing. So the word is
// checked here, and an SMPTE division is handed to portSMF as
// ticks per quarter note equal to the ticks of one nominal second:
// portSMF's beats are then such seconds, which the tempo map (musical
// tempo only, as the format has it for such files) leaves alone.
// Returns the real seconds of one of portSMF's beats for an SMPTE file.
std::optional<double> smpteSecondsPerBeat(std::string& bytes, const std::string& path) {
    if (bytes.size() < 14) return std::nullopt;  // portSMF names the missing bytes
    const unsigned division = (static_cast<unsigned char>(bytes[12]) << 8) | static_cast<unsigned char>(bytes[13]);
    if (division == 0)
        refuse(path, "its header gives a division of 0 ticks per quarter note, which places no event in time");
    if ((division & 0x8000) == 0) return std::nullopt;
    const int frames = -static_cast<int>(static_cast<int8_t>(static_cast<uint8_t>(division >> 8)));
    const int ticksPerFrame = static_cast<int>(division & 0xff);
    if (frames != 24 && frames != 25 && frames != 29 && frames != 30)
        refuse(path, "its header is timed in SMPTE frames at " + std::to_string(frames) +
                         " frames per second, which is none of 24, 25, 29 (30 drop frame) and 30");
    if (ticksPerFrame == 0) refuse(path, "its header is timed in SMPTE frames with 0 ticks per frame");
    // -29 is 30 drop frame: the NTSC rate of 30000/1001 frames a second,
    // counted as 30 with labels skipped now and then so that the clock
    // matches; the frames themselves are never dropped. A tick is a
    // fraction of a real frame, so a nominal second of 30 frames lasts
    // 1001/1000 s.
    const int nominal = frames == 29 ? 30 : frames;
    const int ticksPerSecond = nominal * ticksPerFrame;  // at most 30 * 255, a valid ticks per quarter note
    bytes[12] = static_cast<char>(ticksPerSecond >> 8);
    bytes[13] = static_cast<char>(ticksPerSecond & 0xff);
    return frames == 29 ? 1001.0 / 1000.0 : 1.0;
}

// The note ons that no note off ends before the end of their track, as
// (channel, key, tick), read from the file's own bytes. portSMF gives such
// a note a length of 0, as it gives a note whose on and off share a tick,
// but the two are not alike: a note without an end sounds on to the end,
// where a note of no length is over before it sounds. Each note off ends
// the earliest note still on for its channel and key. A track that breaks
// off is read as far as it goes (portSMF names what is wrong with it).
std::multiset<std::tuple<int, int, long>> unendedNotes(const std::string& bytes) {
    std::multiset<std::tuple<int, int, long>> unended;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const auto word = [&](std::size_t at) {
        return (uint32_t{byte(at)} << 24) | (uint32_t{byte(at + 1)} << 16) | (uint32_t{byte(at + 2)} << 8) |
               byte(at + 3);
    };
    if (bytes.size() < 14) return unended;
    std::size_t chunk = 8 + word(4);
    while (chunk + 8 <= bytes.size()) {
        const std::size_t end = std::min<std::size_t>(bytes.size(), chunk + 8 + word(chunk + 4));
        if (bytes.compare(chunk, 4, "MTrk") == 0) {
            std::map<std::pair<int, int>, std::deque<long>> open;
            std::size_t at = chunk + 8;
            long tick = 0;
            unsigned status = 0;
            // A variable-length number of at most four bytes; false past the track.
            const auto number = [&](uint32_t& value) {
                value = 0;
                for (int i = 0; i < 4; ++i) {
                    if (at >= end) return false;
                    const unsigned char b = byte(at++);
                    value = (value << 7) | (b & 0x7f);
                    if ((b & 0x80) == 0) return true;
                }
                return false;
            };
            for (uint32_t delta = 0; number(delta) && at < end;) {
                tick += static_cast<long>(delta);
                if (byte(at) & 0x80) status = byte(at++);
                uint32_t length = 0;
                if (status == 0xff) {
                    if (at >= end) break;
                    const unsigned type = byte(at++);
                    if (!number(length) || type == 0x2f) break;
                    at += length;
                } else if (status == 0xf0 || status == 0xf7) {
                    if (!number(length)) break;
                    at += length;
                } else if (status >= 0x80) {
                    const unsigned kind = status & 0xf0;
                    const std::size_t data = kind == 0xc0 || kind == 0xd0 ? 1 : 2;
                    if (at + data > end) break;
                    const int channel = static_cast<int>(status & 0x0f), key = byte(at);
                    if (kind == 0x90 && byte(at + 1) > 0) {
                        open[{channel, key}].push_back(tick);
                    } else if (kind == 0x80 || kind == 0x90) {
                        std::deque<long>& ons = open[{channel, key}];
                        if (!ons.empty()) ons.pop_front();
                    }
                    at += data;
                } else {
                    break;  // data without a status
                }
            }
            for (const auto& [note, ons] : open)
                for (const long on : ons) unended.emplace(note.first, note.second, on);
        }
        chunk = end;
    }
    return unended;
}

// portSMF prints its reader's complaints on standard output, where a WAV
// may be going: they are caught in a temporary file for the message.
class CapturedStdout {
public:
    CapturedStdout() {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = dup(STDOUT_FILENO);
        if (file_ != nullptr && saved_ >= 0) dup2(fileno(file_), STDOUT_FILENO);
    }
    ~CapturedStdout() {
        restore();
        if (file_ != nullptr) std::fclose(file_);
    }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    std::string text() {
        restore();
        if (file_ == nullptr) return {};
        std::rewind(file_);
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, file_) != nullptr) text += buffer;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

}  // namespace

MidiScore readMidiFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) refuse(path, std::string("cannot be opened: ") + std::strerror(errno));
    std::string bytes;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) refuse(path, "cannot be read");
    if (bytes.size() > kLargestFile) refuse(path, "is larger than any MIDI file modhost reads (64 MiB)");
    if (bytes.rfind("MThd", 0) != 0) refuse(path, "is no Standard MIDI File (it does not begin with \"MThd\")");

    const std::optional<double> smpte = smpteSecondsPerBeat(bytes, path);

    const unsigned division = (static_cast<unsigned char>(bytes[12]) << 8) | static_cast<unsigned char>(bytes[13]);
    std::multiset<std::tuple<int, int, long>> unended = unendedNotes(bytes);
    std::istringstream stream(withDefaultTempo(std::move(bytes)), std::ios::binary);
    CapturedStdout complaints;
    Alg_seq seq(stream, true);
    const std::string reason = complaints.text();
    if (seq.get_read_error() != alg_no_error)
        refuse(path, "is no readable Standard MIDI File: " + (reason.empty() ? std::string("read error") : reason));

    // Which of portSMF's notes of length 0 have no end in the file, told
    // while its times are still beats (ticks / division).
    std::set<const Alg_note*> withoutEnd;
    if (!unended.empty()) {
        Alg_iterator notes(&seq, false);
        notes.begin();
        while (Alg_event_ptr event = notes.next()) {
            if (!event->is_note() || static_cast<Alg_note_ptr>(event)->dur > 0.0) continue;
            auto* note = static_cast<Alg_note_ptr>(event);
            const auto found =
                unended.find({static_cast<int>(note->chan & 15), static_cast<int>(note->get_identifier()),
                              std::lround(note->time * division)});
            if (found == unended.end()) continue;
            unended.erase(found);
            withoutEnd.insert(note);
        }
        notes.end();
    }

    // An SMPTE file's times are its ticks, read here from portSMF's beats;
    // a file in ticks per quarter note is timed by its tempo map.
    if (!smpte) seq.convert_to_seconds();
    const auto seconds = [&](double time) { return smpte ? time * *smpte : time; };
    MidiScore score;
    Alg_iterator events(&seq, true);
    events.begin();
    bool on = false;
    std::map<const Alg_note*, std::size_t> ids;
    while (Alg_event_ptr event = events.next(&on)) {
        if (!event->is_note()) continue;
        auto* note = static_cast<Alg_note_ptr>(event);
        // A note without an end has its on only: it is held to the end.
        if (!on && withoutEnd.count(note) != 0) continue;
        const double at = seconds(on ? note->time : note->time + note->dur);
        // The iterator hands out a note's on and off as the same event.
        const auto found = ids.try_emplace(note, ids.size()).first;
        score.notes.push_back(
            {at, on, static_cast<int>(note->chan & 15), static_cast<int>(note->get_identifier()), found->second});
        score.seconds = std::max(score.seconds, seconds(note->time + note->dur));
    }
    events.end();
    std::stable_sort(score.notes.begin(), score.notes.end(), [](const MidiNoteEvent& a, const MidiNoteEvent& b) {
        return a.seconds != b.seconds ? a.seconds < b.seconds : (!a.on && b.on);
    });

    // The map holds (time, beat) points; the tempo between two is their
    // slope, after the last the map's last tempo.
    Alg_time_map* map = seq.get_time_map();
    const long points = map->length();
    for (long i = 0; i < points; ++i) {
        const Alg_beat& here = map->beats[i];
        double bpm = map->last_tempo * 60.0;
        if (i + 1 < points) {
            const Alg_beat& next = map->beats[i + 1];
            if (next.time <= here.time) continue;
            bpm = (next.beat - here.beat) / (next.time - here.time) * 60.0;
        }
        if (!score.tempi.empty() && std::abs(score.tempi.back().bpm - bpm) < 1e-9 * bpm) continue;
        score.tempi.push_back({smpte ? seconds(here.beat) : here.time, bpm});
    }
    if (score.tempi.empty() || score.tempi.front().seconds > 0.0) score.tempi.insert(score.tempi.begin(), {0.0, 120.0});
    return score;
}

void writeMidiFile(const std::string& path, const MidiPiece& piece) {
    Alg_seq seq;
    seq.convert_to_beats();
    for (const MidiPiece::Tempo& tempo : piece.tempi) seq.insert_tempo(tempo.bpm, tempo.beat);
    for (const MidiPiece::Note& note : piece.notes) {
        auto* event = new Alg_note();  // the sequence owns and frees it
        event->time = note.beat;
        event->dur = note.beats;
        event->pitch = static_cast<float>(note.key);
        event->loud = static_cast<float>(note.velocity);
        event->chan = 0;
        event->set_identifier(note.key);
        seq.add_event(event, 0);
    }
    if (!seq.smf_write(path.c_str())) throw CommandError(ExitCode::OutputFailed, path + ": cannot be written");
}
