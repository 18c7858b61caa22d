/*
 * Pins the exact text of the CAT log lines, down to single blanks, along with the poll interval's
 * clamping and the printing of decimals. The inputs are plain configuration, status and result
 * values, so no rig or connection is involved.
 */
#include "rig_log_lines.hpp"

#include <gtest/gtest.h>

namespace wyr::transmit {
namespace {

// The line shows what was asked for, not what will be used: the blanks around the serial port
// stay, baud 0 stays, and poll_s=100 is printed although poll_interval cuts it to 30 s.
TEST(ConnectLine, ShowsTheConfigurationAsSent) {
    CatConfig defaults;
    defaults.kind = "rigctld";
    CatConfig serial = defaults;
    serial.kind = "icom";
    serial.serial_port = " /dev/ttyUSB0 ";
    serial.baud = 0;
    serial.poll_s = 0.3;
    serial.flex_slice = 9;
    serial.flex_dax = false;
    CatConfig slow = defaults;
    slow.poll_s = 100;
    const struct {
        CatConfig config;
        const char* line;
    } cases[] = {
        {defaults,
         "connect: kind=rigctld flex_host= flex_slice=0 flex_dax=true omnirig_rig=1 rigctld=127.0.0.1:4532 "
         "flrig=127.0.0.1:12345 serial_port= baud=19200 poll_s=2"},
        {serial,
         "connect: kind=icom flex_host= flex_slice=9 flex_dax=false omnirig_rig=1 rigctld=127.0.0.1:4532 "
         "flrig=127.0.0.1:12345 serial_port= /dev/ttyUSB0  baud=0 poll_s=0.3"},
        {slow,
         "connect: kind=rigctld flex_host= flex_slice=0 flex_dax=true omnirig_rig=1 rigctld=127.0.0.1:4532 "
         "flrig=127.0.0.1:12345 serial_port= baud=19200 poll_s=100"},
    };
    for (const auto& c : cases) EXPECT_EQ(connect_line(c.config), c.line);
}

// Both lines share the same fields, but only the connected line names the back end.
TEST(StatusLines, NameEveryFieldTheTestWatches) {
    const RigStatus radio{true, true, 14074000, "PKTUSB", true, "rigctld 127.0.0.1:4532", "note"};
    EXPECT_EQ(connected_line(radio),
              "connected: rigctld 127.0.0.1:4532 online=true freq=14074000 Hz mode=PKTUSB tx=true note");
    EXPECT_EQ(rig_reports_line(radio), "rig reports: online=true freq=14074000 Hz mode=PKTUSB tx=true note");
    // A first read that failed: two blanks after "connected:" and a blank at the end.
    EXPECT_EQ(connected_line(RigStatus{}), "connected:  online=false freq=0 Hz mode= tx=false ");
}

TEST(ProgramSentLine, EndsInTheResultWord) {
    EXPECT_EQ(program_sent_line("PTT on", success()), "program sent: PTT on -> ok");
    EXPECT_EQ(
        program_sent_line("set frequency 7074000 Hz", Result<>::failure(ErrorCode::offline, "no answer")),
        "program sent: set frequency 7074000 Hz -> ERROR no answer");
}

// Values under 150 ms or over 30 s are moved to the nearer limit. Between them the half
// millisecond of 1.2345 s (1234.5 ms) is dropped, giving 1234.
TEST(PollInterval, IsClampedAndInWholeMilliseconds) {
    const struct {
        double poll_s;
        long ms;
    } cases[] = {{0, 150}, {0.1, 150}, {0.3, 300}, {1.2345, 1234}, {2, 2000}, {45, 30000}, {100, 30000}};
    for (const auto& c : cases) EXPECT_EQ(poll_interval(c.poll_s).count(), c.ms) << c.poll_s;
}

// 0.3 has no exact binary form, yet it prints as "0.3" because that text already reads back as the
// same double. 1e21 is written out with all its zeros.
TEST(PlainDecimal, IsTheShortestTextThatReadsBackWithoutAnExponent) {
    EXPECT_EQ(plain_decimal(2.0), "2");
    EXPECT_EQ(plain_decimal(0.3), "0.3");
    EXPECT_EQ(plain_decimal(1e21), "1000000000000000000000");
    EXPECT_EQ(plain_decimal(0.00015), "0.00015");
}

}  // namespace
}  // namespace wyr::transmit
