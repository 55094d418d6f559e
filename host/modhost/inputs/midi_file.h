// Standard MIDI Files, read and written with portSMF (Debian
// libportsmf-dev): the notes with their times in seconds, and the tempo
// map, which gives those seconds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct MidiNoteEvent {
    double seconds = 0.0;
    bool on = false;       // note on (a note on with velocity 0 is read as off)
    int channel = 0;       // 0..15
    int key = 0;           // note number, 69 = A4
    std::size_t note = 0;  // which note of the file: a note's on and its off share it
};

struct MidiTempo {
    double seconds = 0.0;
    double bpm = 120.0;  // quarter notes per minute, as the file's microseconds per quarter note give it
};

struct MidiScore {
    // In time order; at equal times a note off comes before a note on, so
    // that a note struck again right after its release sounds again.
    std::vector<MidiNoteEvent> notes;
    // The tempo from each time on, in time order; the first is at 0 and is
    // 120 BPM when the file sets none there, as the format says.
    std::vector<MidiTempo> tempi;
    double seconds = 0.0;  // the end of the last note
};

// Throws CommandError(Usage) naming the file when it cannot be read or is
// no Standard MIDI File (with the reader's reason).
MidiScore readMidiFile(const std::string& path);

// A piece to write: notes and tempo changes placed in beats (quarter notes).
struct MidiPiece {
    struct Note {
        double beat = 0.0;
        double beats = 1.0;  // duration
        int key = 69;
        int velocity = 100;
    };
    struct Tempo {
        double beat = 0.0;
        double bpm = 120.0;
    };
    std::vector<Note> notes;
    std::vector<Tempo> tempi;
};

// Writes a format 1 Standard MIDI File. Throws CommandError(OutputFailed).
void writeMidiFile(const std::string& path, const MidiPiece& piece);
