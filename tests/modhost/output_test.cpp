// modhost render's output: a regular file appears whole or not at all and
// never over a file that appeared while rendering, a device, pipe or link
// is written through and never replaced, "-" is standard output (by any
// name), and a render of any length streams in bounded memory, as RF64
// past the WAV format's 4 GiB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "modhost/output/place_file.h"
#include "modhost/output/wav_stream.h"
#include "run_modhost.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

sf_count_t framesOf(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return -1;
    sf_close(file);
    return info.frames;
}

// 0.1 s of the tempo module: 4410 frames, 17640 bytes of samples.
std::vector<std::string> renderTo(const std::string& output) {
    return {"render",     pluginPath("libbeatdelay.so"), "-o", output, "--seconds", "0.1", "--pin", "BPM=120",
            "--overwrite"};
}

TEST(ModhostOutput, LinksToDevicesAreWrittenThroughNotReplaced) {
    const std::string folder = freshFolder("output");
    const std::string toNull = folder + "/null.wav", toFull = folder + "/full.wav";
    fs::create_symlink("/dev/null", toNull);
    fs::create_symlink("/dev/full", toFull);

    const ModhostRun intoNull = runModhost(renderTo(toNull));
    EXPECT_EQ(intoNull.exitCode, 0) << intoNull.err;
    const ModhostRun intoFull = runModhost(renderTo(toFull));
    EXPECT_EQ(intoFull.exitCode, 6) << intoFull.err;
    EXPECT_NE(intoFull.err.find("No space left on device"), std::string::npos) << intoFull.err;
    for (const std::string& link : {toNull, toFull}) {
        EXPECT_TRUE(fs::is_symlink(link)) << link << " was replaced";
        EXPECT_TRUE(fs::is_character_file(link)) << link;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "files left behind";
}

TEST(ModhostOutput, APipeIsWrittenThroughWithoutOverwrite) {
    const std::string fifo = freshFolder("output") + "/pipe.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader end is open before modhost starts, and the whole WAV
    // (17720 bytes) fits in the pipe's buffer: no thread, no deadlock if the
    // pipe were replaced instead.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::vector<std::string> args = renderTo(fifo);
    args.pop_back();  // no --overwrite: a pipe holds nothing to lose
    const ModhostRun run = runModhost(args);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    close(reader);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_fifo(fifo));
    ASSERT_GE(got.size(), 44u);
    EXPECT_EQ(got.substr(0, 4), "RIFF");
    EXPECT_EQ(got.size(), floatWavHeader(1, 44100, 4410).size() + 4410 * 4);
}

TEST(ModhostOutput, ALinkToAFileReplacesTheFileAndKeepsTheLink) {
    const std::string folder = freshFolder("output");
    std::ofstream(folder + "/old.wav") << "an older render";
    fs::create_symlink("old.wav", folder + "/link.wav");
    const ModhostRun run = runModhost(renderTo(folder + "/link.wav"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(folder + "/link.wav"));
    EXPECT_EQ(fs::read_symlink(folder + "/link.wav"), "old.wav");
    EXPECT_EQ(framesOf(folder + "/old.wav"), 4410);
}

TEST(ModhostOutput, DashWritesTheWavToStandardOutput) {
    const ModhostRun run = runModhost(renderTo("-"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string wav = freshFolder("output") + "/from-stdout.wav";
    std::ofstream(wav, std::ios::binary) << run.out;
    EXPECT_EQ(framesOf(wav), 4410);
    EXPECT_NE(run.err.find("standard output: 1 channel(s)"), std::string::npos) << run.err;
}

TEST(ModhostOutput, TheStreamedFileIsTheOneLibsndfileWrites) {
    // The same samples through libsndfile's own WAV writer (without the
    // optional peak chunk) must give the same bytes.
    const std::string folder = freshFolder("output");
    const ModhostRun run = runModhost({"render", pluginPath("libbeatdelay.so"), "-o", folder + "/ours.wav", "--seconds",
                                       "0.05", "--pin", "BPM=ramp:60:180", "--rate", "48000"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    SF_INFO info{};
    SNDFILE* ours = sf_open((folder + "/ours.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(ours, nullptr);
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    ASSERT_EQ(sf_readf_float(ours, samples.data(), info.frames), 2400);
    sf_close(ours);
    SF_INFO out{};
    out.samplerate = 48000;
    out.channels = 1;
    out.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* theirs = sf_open((folder + "/theirs.wav").c_str(), SFM_WRITE, &out);
    ASSERT_NE(theirs, nullptr);
    sf_command(theirs, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_writef_float(theirs, samples.data(), info.frames);
    sf_close(theirs);
    EXPECT_EQ(slurp(folder + "/ours.wav"), slurp(folder + "/theirs.wav"));
}

TEST(ModhostOutput, PastFourGibibytesTheHeaderIsRf64) {
    // Header and a sparse file of the full length: what a reader makes of
    // a 1500 s render at 768 kHz (1,152,000,000 frames, 4.6 GB).
    const int64_t frames = 1'152'000'000;
    EXPECT_FALSE(needsRf64(1, 44100 * 3600));
    ASSERT_TRUE(needsRf64(1, frames));
    const std::vector<unsigned char> header = floatWavHeader(1, 768000, frames);
    ASSERT_GE(header.size(), 4u);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RF64");
    // No peak chunk: its peaks would be those of a dry run, not of the render.
    EXPECT_EQ(std::string(header.begin(), header.end()).find("PEAK"), std::string::npos);
    const std::string path = freshFolder("output") + "/long.wav";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    }
    fs::resize_file(path, header.size() + static_cast<std::uintmax_t>(frames) * 4);
    EXPECT_EQ(framesOf(path), frames);
}

TEST(ModhostOutput, LongRendersStreamInBoundedMemory) {
    // Ten minutes of the tempo module is 106 MB of samples; the render must
    // fit in a 64 MB data limit (the samples are never all held).
    if (MODHOST_SANITIZED == 1) GTEST_SKIP() << "a sanitizer's own memory does not fit the limit";
    const std::string sink = freshFolder("output") + "/null.wav";
    fs::create_symlink("/dev/null", sink);
    RunSettings limited;
    limited.dataLimitBytes = 64L << 20;
    const ModhostRun run = runModhost(
        {"render", pluginPath("libbeatdelay.so"), "-o", sink, "--seconds", "600", "--pin", "BPM=120", "--overwrite"},
        limited);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("26460000 frames"), std::string::npos) << run.out;
}

// Everything a descriptor gives until its writers are gone.
std::string drain(int fd) {
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// A render from `args` with a pipe as its standard output, read while it runs.
ModhostRun renderIntoPipe(const std::vector<std::string>& args, std::string& piped) {
    int ends[2];
    if (pipe(ends) != 0) return {};
    RunSettings settings;
    settings.output = ends[1];
    ModhostProcess render(args, settings);
    close(ends[1]);
    piped = drain(ends[0]);
    close(ends[0]);
    return render.wait();
}

TEST(ModhostOutput, StandardOutputByAnyNameIsWrittenThroughAsDash) {
    // What a shell hands over for `-o /dev/stdout | player`: the links of
    // /proc/self/fd name the pipe "pipe:[N]", no path to put a file beside.
    const std::size_t bytes = floatWavHeader(1, 44100, 4410).size() + 4410 * 4;
    for (const std::string name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = renderTo(name);
        args.pop_back();  // no --overwrite: a pipe holds nothing to lose
        std::string piped;
        const ModhostRun run = renderIntoPipe(args, piped);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The summary goes with the diagnostics, never into the WAV.
        EXPECT_EQ(piped.size(), bytes);
        EXPECT_EQ(piped.substr(0, 4), "RIFF");
        EXPECT_NE(run.err.find(": 1 channel(s) (delay time), 4410 frames"), std::string::npos) << run.err;
    }
}

TEST(ModhostOutput, AnOpenPipeNamedByItsDescriptorIsWrittenThrough) {
    // A shell's process substitution: `-o >(tool)` is /dev/fd/63, a pipe
    // the program inherits besides its standard output.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::vector<std::string> args = renderTo("/dev/fd/" + std::to_string(ends[1]));
    args.pop_back();
    ModhostProcess render(args);
    close(ends[1]);
    const std::string piped = drain(ends[0]);
    close(ends[0]);
    const ModhostRun run = render.wait();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(piped.size(), floatWavHeader(1, 44100, 4410).size() + 4410 * 4);
    // Standard output is not the WAV here: the summary goes there.
    EXPECT_NE(run.out.find(": 1 channel(s) (delay time), 4410 frames"), std::string::npos) << run.out;
}

TEST(ModhostOutput, ATerminalIsRefusedByAnyName) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string name = ptsname(terminal);
    // Whatever reaches the terminal is read, so that a program that writes
    // to it is not stopped by a full terminal buffer.
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buffer[4096];
        while (!done)
            if (read(terminal, buffer, sizeof buffer) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const ModhostRun run = runModhost(renderTo(name));
    done = true;
    reader.join();
    close(terminal);
    EXPECT_EQ(run.exitCode, 6) << run.err;
    EXPECT_NE(run.err.find(name + ": a terminal"), std::string::npos) << run.err;
}

TEST(ModhostOutput, MovingIntoPlaceNeverReplacesWhatIsThere) {
    // Every way, whichever the file system offers; each must refuse a
    // file, a folder and a dangling link at the final name.
    for (const NoReplaceWay way : {NoReplaceWay::Rename, NoReplaceWay::Link, NoReplaceWay::Reserve}) {
        SCOPED_TRACE(static_cast<int>(way));
        const std::string folder = freshFolder("place");
        const std::string from = folder + "/.take.partial", to = folder + "/take.wav";
        std::ofstream(from) << "the render";
        EXPECT_EQ(moveWithoutReplacing(from, to, way), 0);
        EXPECT_EQ(slurp(to), "the render");
        EXPECT_FALSE(fs::exists(from));

        std::ofstream(from) << "another render";
        EXPECT_EQ(moveWithoutReplacing(from, to, way), EEXIST);
        EXPECT_EQ(slurp(to), "the render");
        EXPECT_EQ(slurp(from), "another render");
        fs::create_directory(folder + "/folder.wav");
        EXPECT_EQ(moveWithoutReplacing(from, folder + "/folder.wav", way), EEXIST);
        fs::create_symlink("nowhere.wav", folder + "/dangling.wav");
        EXPECT_EQ(moveWithoutReplacing(from, folder + "/dangling.wav", way), EEXIST);
        EXPECT_FALSE(fs::exists(folder + "/nowhere.wav"));
        EXPECT_EQ(moveWithoutReplacing(folder + "/missing", folder + "/new.wav", way), ENOENT);
        EXPECT_FALSE(fs::exists(folder + "/new.wav"));
        EXPECT_EQ(slurp(from), "another render");
    }
}

// A render held before its first sample until release(): its Pitch input
// is a FIFO, which it reads only after its output file is open (and its
// temporary made), so a test can act in between without racing it.
class HeldRender {
public:
    HeldRender(const std::string& output, const std::string& fifo, bool overwrite)
        : fifo_(fifo), render_(arguments(output, fifo, overwrite)) {}
    // Feeds the input (a held 440 Hz) once the render opens it.
    void release() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int fd = -1;
        while ((fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (fd < 0) {
            ADD_FAILURE() << "the render never read its input";
            render_.signal(SIGKILL);
            return;
        }
        const std::string rows = "0,0.5\n";
        EXPECT_EQ(write(fd, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
        close(fd);
    }
    ModhostRun finish() { return render_.wait(); }

private:
    // Makes the fifo first: the render opens it as its input.
    static std::vector<std::string> arguments(const std::string& output, const std::string& fifo, bool overwrite) {
        if (mkfifo(fifo.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << fifo;
        std::vector<std::string> args = {
            "render", pluginPath("libwavebank.so"), "-o", output, "--seconds", "0.1", "--input", "Pitch=" + fifo};
        if (overwrite) args.emplace_back("--overwrite");
        return args;
    }

    std::string fifo_;
    ModhostProcess render_;
};

// The render temporaries in `folder`: one per render under way.
std::vector<fs::path> temporariesIn(const std::string& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".partial") found.push_back(entry.path());
    return found;
}

// Waits until `count` renders have made their temporaries in `folder`.
bool waitForTemporaries(const std::string& folder, std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (temporariesIn(folder).size() < count)
        if (std::chrono::steady_clock::now() > until)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

// The file a refused render says it kept, "" when it names none.
std::string keptFile(const std::string& err) {
    std::smatch kept;
    return std::regex_search(err, kept, std::regex("the render is kept as (\\S+)")) ? kept[1].str() : "";
}

TEST(ModhostOutput, AFileThatAppearsWhileRenderingIsNotReplaced) {
    const std::string folder = freshFolder("output");
    const std::string take = folder + "/take.wav";
    HeldRender render(take, folder + "/pitch.csv", false);
    ASSERT_TRUE(waitForTemporaries(folder, 1));
    std::ofstream(take) << "a take recorded meanwhile";
    render.release();
    const ModhostRun run = render.finish();
    EXPECT_EQ(run.exitCode, 5) << run.err;
    EXPECT_EQ(slurp(take), "a take recorded meanwhile");
    const std::string kept = keptFile(run.err);
    ASSERT_NE(kept, "") << run.err;
    EXPECT_EQ(fs::path(kept).parent_path(), folder);
    EXPECT_TRUE(std::regex_match(fs::path(kept).filename().string(), std::regex(R"(take\.\w{6}\.wav)"))) << kept;
    EXPECT_EQ(framesOf(kept), 4410);
    EXPECT_TRUE(temporariesIn(folder).empty());
}

TEST(ModhostOutput, WithOverwriteAFileThatAppearsWhileRenderingIsReplaced) {
    const std::string folder = freshFolder("output");
    const std::string take = folder + "/take.wav";
    HeldRender render(take, folder + "/pitch.csv", true);
    ASSERT_TRUE(waitForTemporaries(folder, 1));
    std::ofstream(take) << "a take recorded meanwhile";
    render.release();
    const ModhostRun run = render.finish();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(framesOf(take), 4410);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "files left behind";
}

TEST(ModhostOutput, OfTwoRendersOntoOneNewPathTheSecondIsKeptAside) {
    // Both start before either finishes: both find the path free.
    const std::string folder = freshFolder("output");
    const std::string take = folder + "/take.wav";
    HeldRender first(take, folder + "/first.csv", false);
    HeldRender second(take, folder + "/second.csv", false);
    ASSERT_TRUE(waitForTemporaries(folder, 2));
    first.release();
    const ModhostRun firstRun = first.finish();
    second.release();
    const ModhostRun secondRun = second.finish();
    EXPECT_EQ(firstRun.exitCode, 0) << firstRun.err;
    EXPECT_EQ(secondRun.exitCode, 5) << secondRun.err;
    EXPECT_EQ(framesOf(take), 4410);
    EXPECT_EQ(framesOf(keptFile(secondRun.err)), 4410) << secondRun.err;
}

TEST(ModhostOutput, AnOutputThatCannotBeCreatedIsReportedBeforeRendering) {
    const ModhostRun run = runModhost(renderTo("/nonexistent-folder/out.wav"));
    EXPECT_EQ(run.exitCode, 6) << run.err;
    EXPECT_NE(run.err.find("/nonexistent-folder"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("rendering"), std::string::npos) << "rendered first: " << run.err;
}

}  // namespace
