// The serial line notation of the stand-in host: "baud/100,parity,data,stop".
#include <gtest/gtest.h>

#include "standin/serial/comm_mode.h"

namespace {

using qxhost::CommMode;
using qxhost::Parity;
using qxhost::ParseCommMode;
using qxhost::StopBits;

struct ValidCase {
  const char* text;
  long baud;
  Parity parity;
  int dataBits;
  StopBits stopBits;
};

const ValidCase kValid[] = {
    {"96,N,8,1", 9600, Parity::None, 8, StopBits::One},          // the plug-in's default
    {"96,E,8,1", 9600, Parity::Even, 8, StopBits::One},          // the dialog's default
    {"1152,N,8,1", 115200, Parity::None, 8, StopBits::One},      // four digits
    {"12,O,7,2", 1200, Parity::Odd, 7, StopBits::Two},           // odd parity, two stop bits
    {"3,M,5,1.5", 300, Parity::Mark, 5, StopBits::OneAndHalf},   // mark parity, 1.5 stop bits
    {"192,S,6,1", 19200, Parity::Space, 6, StopBits::One},       // space parity
    {"96,n,8,1", 9600, Parity::None, 8, StopBits::One},          // parity in lower case
    {" 96 , e , 8 , 1 ", 9600, Parity::Even, 8, StopBits::One},  // blanks around fields
    {"40000,N,8,1", 4000000, Parity::None, 8, StopBits::One},    // the highest rate
};

TEST(CommModeTest, ParsesEveryValidNotation) {
  for (const ValidCase& c : kValid) {
    CommMode mode{};
    ASSERT_TRUE(ParseCommMode(c.text, &mode)) << c.text;
    EXPECT_EQ(mode.baud, c.baud) << c.text;
    EXPECT_EQ(mode.parity, c.parity) << c.text;
    EXPECT_EQ(mode.dataBits, c.dataBits) << c.text;
    EXPECT_EQ(mode.stopBits, c.stopBits) << c.text;
  }
}

const char* const kInvalid[] = {
    "",              // nothing
    "96",            // baud alone
    "96,N,8",        // no stop bits
    "96,N,8,1,0",    // a fifth field
    "9600,N,8,1x",   // junk after the stop bits
    "0,N,8,1",       // zero baud
    "-96,N,8,1",     // negative baud
    "40001,N,8,1",   // above 4,000,000 baud
    "999999,N,8,1",  // far above, and longer than five digits
    "9a,N,8,1",      // baud not a number
    ",N,8,1",        // empty baud
    "96,X,8,1",      // unknown parity
    "96,NN,8,1",     // parity of two letters
    "96,,8,1",       // empty parity
    "96,N,4,1",      // too few data bits
    "96,N,9,1",      // too many data bits
    "96,N,88,1",     // two-digit data bits
    "96,N,8,3",      // unknown stop bits
    "96,N,8,1.0",    // stop bits not in the notation
    "96;N;8;1",      // wrong separators
};

TEST(CommModeTest, RejectsEveryMalformedNotationAndLeavesTheResult) {
  for (const char* text : kInvalid) {
    CommMode mode{1234, Parity::Odd, 6, StopBits::Two};
    EXPECT_FALSE(ParseCommMode(text, &mode)) << '"' << text << '"';
    EXPECT_EQ(mode.baud, 1234) << text;
    EXPECT_EQ(mode.dataBits, 6) << text;
  }
}

TEST(CommModeTest, RejectsMissingText) {
  CommMode mode{};
  EXPECT_FALSE(ParseCommMode(nullptr, &mode));
}

}  // namespace
