// modhost render's output: a regular file appears whole or not at all, a
// device, pipe or link is written through and never replaced, "-" is
// standard output, and a render of any length streams in bounded memory,
// as RF64 past the WAV format's 4 GiB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "output/wav_stream.h"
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

TEST(ModhostOutput, AnOutputThatCannotBeCreatedIsReportedBeforeRendering) {
    const ModhostRun run = runModhost(renderTo("/nonexistent-folder/out.wav"));
    EXPECT_EQ(run.exitCode, 6) << run.err;
    EXPECT_NE(run.err.find("/nonexistent-folder"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("rendering"), std::string::npos) << "rendered first: " << run.err;
}

}  // namespace
