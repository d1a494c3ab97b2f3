// Writes the seed corpora of the fuzz targets, built from the telegram
// layouts and the profile's keys: qx_fuzz_seeds DIR writes DIR/receiver,
// DIR/decoder and DIR/ini. The committed fuzz/corpus was made by it (plus
// the inputs that runs found worth keeping).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/receiver.h"
#include "plugin/config.h"

namespace {

using Bytes = std::vector<uint8_t>;

// `more` must be a different vector from `to`, since insert does not accept a range taken from the
// vector it grows.
void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

void Save(const std::string& dir, const std::string& name, const Bytes& data) {
  std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // A seed that cannot be opened is reported with the system's reason and skipped, so the others
  // are still written. An existing file of that name is replaced.
  if (!f) {
    std::perror(path.c_str());
    return;
  }
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// --- Telegrams ---------------------------------------------------------------

// A receive buffer: STX at 0, the event marks at 4 and 9, class and qualifier.
Bytes Telegram(uint8_t eventClass, uint8_t qualifier) {
  // Byte 1, the LEN position, stays zero here. AsFrame fills it in for the receiver seeds, while
  // the decoder seeds keep the zero.
  Bytes t(64, 0);
  t[0] = STX;
  t[4] = 0x03;
  t[9] = 0x11;
  t[10] = eventClass;
  t[11] = qualifier;
  return t;
}

void Put(Bytes& t, size_t offset, const std::string& text) {
  // Grows the telegram with zeros when the text ends past it and never shortens it. With `offset`
  // equal to the size, this appends.
  if (t.size() < offset + text.size()) t.resize(offset + text.size(), 0);
  std::memcpy(t.data() + offset, text.data(), text.size());
}

void Put(Bytes& t, size_t offset, const Bytes& bytes) {
  if (t.size() < offset + bytes.size()) t.resize(offset + bytes.size(), 0);
  std::memcpy(t.data() + offset, bytes.data(), bytes.size());
}

// Type 1 with group 0x12 and the 27 characters from offset 58.
Bytes Type1(uint8_t eventClass, uint8_t qualifier) {
  Bytes t = Telegram(eventClass, qualifier);
  t[12] = 0x12;
  // The 27 characters take the telegram from 64 to 85 bytes. DecoderSettings' default positions
  // 58, 67 and 76 cut them into ABCDEFGHI, JKLMNOPQR and STUVWXYZ0.
  Put(t, 58, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0");
  return t;
}

// Type 2 with the given section flags, address 00 00 01 23 BB 07 at 30.
Bytes Type2(uint8_t eventClass, uint8_t qualifier, uint8_t flags) {
  Bytes t = Telegram(eventClass, qualifier);
  // Cutting the 64 bytes to 58 makes the first section start at 58, right after the fixed part.
  // Each later section is put at the current end, so the order of the four tests is the order in
  // the telegram. Flags 0x0B give 20 bytes at 58, 27 at 78 and 38 at 105, 143 bytes in all.
  t.resize(58, 0);
  t[56] = flags;
  Put(t, 30, Bytes{0x00, 0x00, 0x01, 0x23, 0xBB, 0x07});
  if (flags & 0x01) Put(t, t.size(), "Hall 3, north stairs");
  if (flags & 0x02) Put(t, t.size(), "ABCDEFGHIJKLMNOPQR123456789");
  if (flags & 0x04) Put(t, t.size(), Bytes(6, 0x55));
  if (flags & 0x08) Put(t, t.size(), "second part of the location text, 38 c");
  return t;
}

// The telegram as sent: STX, LEN and LEN + 1 further bytes, so the receiver
// takes it whole without waiting for its time-out.
Bytes AsFrame(Bytes telegram) {
  // At least three bytes, so that the subtraction below cannot wrap, and at most 258, so that LEN
  // fits its byte. The 85 bytes of Type1 get LEN 82 and 83 bytes follow it; 258 bytes get LEN 255.
  if (telegram.size() < 3) telegram.resize(3, 0);
  if (telegram.size() > 2 + 256) telegram.resize(2 + 256);
  telegram[1] = static_cast<uint8_t>(telegram.size() - 3);
  return telegram;
}

// --- Receiver inputs -----------------------------------------------------------

// The stream with 0xFF escaped; Pause() is a read that brings nothing (100 ms
// of silence to the receiver target), Silence() enough of them in a row to
// end a frame that still lacks bytes.
struct Stream {
  Bytes bytes;
  Stream& Raw(const Bytes& b) {
    for (uint8_t x : b) {
      // Doubling keeps a data byte 0xFF apart from a pause: the receiver target reads FF FF as one
      // byte 0xFF, but FF 00 as a read that brings nothing.
      if (x == 0xFF) bytes.push_back(0xFF);
      bytes.push_back(x);
    }
    return *this;
  }
  Stream& Pause() {
    Append(bytes, {0xFF, 0x00});
    return *this;
  }
  Stream& Silence() {
    for (int ms = 0; ms < kFrameSilenceLimitMs; ms += 100) Pause();
    return *this;
  }
};

// The bits must match those ApplySettings tests in the receiver target. Bits 6 and 7 are left free
// for the protocol number.
enum Setting : uint8_t {
  kSendInit = 0x01,
  kWriteToLog = 0x02,
  kDebug = 0x04,
  kMsgToIni = 0x08,
  kSecondMsg = 0x10,
  kMessage4 = 0x20,
};

Bytes ReceiverInput(uint8_t settings, int protocol, unsigned drops, const Stream& s) {
  // The four bytes ApplySettings takes before the stream: settings, drops with the low byte first,
  // and the watchdog time-out. Settings 0x07 with protocol 1 and drops 0x1FD become 47 FD 01 0F.
  Bytes in{static_cast<uint8_t>(settings | protocol << 6), static_cast<uint8_t>(drops & 0xFF),
           static_cast<uint8_t>(drops >> 8), 15};
  Append(in, s.bytes);
  return in;
}

void ReceiverSeeds(const std::string& dir) {
  const unsigned kDefaultDrops = 0x1FD;  // every class but alarms, as the profile's defaults
  Stream one;
  one.Raw(AsFrame(Type1(0x01, 0x01)));
  Save(dir, "type1-event", ReceiverInput(kSendInit | kWriteToLog | kDebug, 1, kDefaultDrops, one));

  Stream two;
  two.Raw(AsFrame(Type2(0x01, 0x00, 0x0B))).Raw(AsFrame(Type2(0x04, 0x01, 0x03)));
  Save(dir, "type2-events-profiles",
       ReceiverInput(kWriteToLog | kMsgToIni | kSecondMsg, 2, 0, two));
  Save(dir, "type2-events-message4", ReceiverInput(kSendInit | kWriteToLog | kMessage4, 2, 0, two));

  // Everything the panel may send, with cut frames followed by a silence and
  // a frame that pauses inside (shorter than the limit).
  Stream mix;
  mix.Raw({ENQ}).Raw({DLE, '?'}).Raw({DLE, 'x'}).Raw({DLE, STX});
  mix.Raw(AsFrame(Type1(0x02, 0x00)));                           // dropped report
  mix.Raw(AsFrame(Type1(0x21, 0x00)));                           // alarm in inspection: dropped
  mix.Raw(AsFrame({STX, 0, 0x41, 0x42, 0x43}));                  // no event
  mix.Raw({STX, 0x60, 0x01, 0x02, 0x03}).Silence();              // cut short
  mix.Raw({0x41, 0x00, 0x7F, 0x06, 0x03});                       // bytes that start nothing
  mix.Raw({STX}).Silence();                                      // no LEN byte
  mix.Raw({STX, 0x03, 0x41}).Pause().Pause().Raw({0x42, 0x43});  // whole after a pause
  mix.Raw(AsFrame(Type1(0x01, 0x00)));
  Save(dir, "mixed-stream", ReceiverInput(kSendInit | kWriteToLog | kDebug, 1, kDefaultDrops, mix));

  // A stray STX, a junk LEN and a cut frame, each followed after a pause by
  // the event it must not take in; a stray STX before ENQ and before DLE "?".
  Stream noise;
  const Bytes event = AsFrame(Type1(0x01, 0x01));
  noise.Raw({STX}).Pause().Raw(event);
  noise.Raw({STX, 0x30}).Pause().Raw(event);
  noise.Raw(Bytes(event.begin(), event.begin() + 40)).Pause().Raw(event);
  noise.Raw({STX}).Pause().Raw({ENQ});
  noise.Raw({STX}).Pause().Raw({DLE, '?'});
  Save(dir, "stray-bytes-before-events",
       ReceiverInput(kSendInit | kWriteToLog | kDebug, 1, kDefaultDrops, noise));

  Stream longest;
  Bytes full = Type1(0x01, 0x01);
  full.resize(2 + 256, 'L');
  longest.Raw(AsFrame(full)).Raw({STX, 0x00, 0x00}).Raw({STX, 0x00}).Pause();
  Save(dir, "longest-and-empty-frames", ReceiverInput(kWriteToLog, 1, 0, longest));
}

// --- Decoder inputs ------------------------------------------------------------

void PutSetting(Bytes& in, int32_t v) {
  // The leading byte is the one Input::Setting tests: a multiple of 8 announces four bytes,
  // anything else two, both low byte first. So 7000 becomes 01 58 1B and -5 becomes 01 FB FF,
  // while 2000000000 becomes 00 00 94 35 77.
  if (v >= INT16_MIN && v <= INT16_MAX) {
    in.push_back(1);
    in.push_back(static_cast<uint8_t>(v & 0xFF));
    in.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  } else {
    in.push_back(0);
    for (int i = 0; i < 4; ++i)
      in.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
  }
}

struct DecoderSettings {
  int protocol = 1;
  int32_t pos[3] = {58, 67, 76}, len[3] = {9, 9, 9};
  int32_t posM = 30;
  int lengthNumber = 0, useGroup = 0;
  int32_t addOffset = 7000, defaultKey = 8000;
  bool typeOffsets = false;
  int32_t offsets[9] = {0, 1, 2, 4, 8, 16, 32, 64, 128};
  unsigned drops = 0;
  bool lineFilter = false;
  // The size must be a multiple of three: DecoderInput writes size / 3 as the count but then every
  // value, so a leftover would run into the bytes that follow.
  std::vector<int16_t> filters;  // From, To, Offset per filter
};

Bytes DecoderInput(const DecoderSettings& s, const Bytes& telegram, bool raw = false) {
  // The fields carry no names, so their order and widths are the format. One added, dropped or
  // moved shifts the meaning of everything behind it. The telegram comes last, without a length.
  Bytes in{static_cast<uint8_t>(s.protocol)};
  for (int i = 0; i < 3; ++i) {
    PutSetting(in, s.pos[i]);
    PutSetting(in, s.len[i]);
  }
  PutSetting(in, s.posM);
  in.push_back(static_cast<uint8_t>(s.lengthNumber));
  in.push_back(static_cast<uint8_t>(s.useGroup));
  PutSetting(in, s.addOffset);
  PutSetting(in, s.defaultKey);
  in.push_back(s.typeOffsets);
  for (int32_t o : s.offsets) PutSetting(in, o);
  in.push_back(static_cast<uint8_t>(s.drops & 0xFF));
  in.push_back(static_cast<uint8_t>(s.drops >> 8));
  in.push_back(s.lineFilter);
  in.push_back(static_cast<uint8_t>(s.filters.size() / 3));
  for (int16_t v : s.filters) {
    in.push_back(1);
    in.push_back(static_cast<uint8_t>(v & 0xFF));
    in.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  in.push_back(raw ? 1 : 0);
  Append(in, telegram);
  return in;
}

void DecoderSeeds(const std::string& dir) {
  DecoderSettings defaults;
  Save(dir, "type1-worked-example", DecoderInput(defaults, Type1(0x01, 0x01)));

  DecoderSettings group = defaults;
  group.useGroup = 1;
  group.typeOffsets = true;
  Save(dir, "type1-group-key-and-type-offset", DecoderInput(group, Type1(0x01, 0x00)));

  DecoderSettings far = defaults;
  far.pos[0] = 1020;
  far.len[0] = 100;
  far.pos[1] = -5;
  far.len[1] = 2000000000;
  far.pos[2] = 2147483647;
  // Written as a subtraction because 2147483648 does not fit an int, so its negation would not be
  // an int constant.
  far.len[2] = -2147483647 - 1;
  Save(dir, "type1-positions-out-of-range", DecoderInput(far, Type1(0x01, 0x01)));

  DecoderSettings two = defaults;
  two.protocol = 2;
  Save(dir, "type2-worked-example", DecoderInput(two, Type2(0x01, 0x01, 0x03)));
  Save(dir, "type2-all-sections", DecoderInput(two, Type2(0x01, 0x01, 0x0F)));

  DecoderSettings filtered = two;
  filtered.lineFilter = true;
  filtered.lengthNumber = 4;
  // Three filters: 1 to 99 with offset 100, 100 to 200 with offset 300, and one of zeros.
  filtered.filters = {1, 99, 100, 100, 200, 300, 0, 0, 0};
  Save(dir, "type2-line-filter", DecoderInput(filtered, Type2(0x04, 0x01, 0x0B)));

  DecoderSettings posM = two;
  posM.posM = 1021;
  Bytes cutAddress = Type2(0x01, 0x01, 0x02);
  // Overwrites the address Type2 put at 30 and leaves the telegram's length as it was.
  Put(cutAddress, 30, Bytes{0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0x05});
  Save(dir, "type2-address-cut-to-nothing", DecoderInput(two, cutAddress));
  Save(dir, "type2-posm-at-buffer-end", DecoderInput(posM, Type2(0x01, 0x01, 0x0F)));

  DecoderSettings dropAll = defaults;
  dropAll.drops = 0x1FF;
  Save(dir, "dropped-classes", DecoderInput(dropAll, Type1(0x21, 0x00)));
  Bytes notEvent = Type1(0x01, 0x01);
  // Spoils only the second event mark; the one at 4 and the rest of the telegram stay as in the
  // worked example.
  notEvent[9] = 0x12;
  Save(dir, "no-event", DecoderInput(defaults, notEvent, true));

  DecoderSettings unknown = defaults;
  unknown.protocol = 3;
  Save(dir, "unknown-protocol", DecoderInput(unknown, Type1(0x01, 0x01)));

  Bytes controls = Type1(0x01, 0x01);
  // Nine bytes, exactly the first default field (58 to 66), mixing control bytes with 0x80, 0xFF
  // and a plain 'A'. The fields at 67 and 76 keep their letters.
  Put(controls, 58, Bytes{0x01, 0x0A, 0x0D, 0x7F, 0x80, 0xFF, 0x1B, 0x09, 0x41});
  Save(dir, "type1-control-bytes", DecoderInput(defaults, controls));
}

// --- Profile engine inputs -------------------------------------------------------

struct IniOp {
  // The same numbers as Op::kind in the profile target: 0 write, 1 delete key, 2 delete section, 3
  // read and list.
  int kind;
  std::string section, key, value;
  int bufferSize;
};

Bytes IniInput(const std::string& content, const std::vector<IniOp>& ops) {
  // The target runs 1 + byte % 4 operations, so `ops` must hold one to four. The content length
  // has two bytes, low byte first, and so ends at 65535.
  Bytes in{static_cast<uint8_t>(ops.size() - 1), static_cast<uint8_t>(content.size() & 0xFF),
           static_cast<uint8_t>(content.size() >> 8)};
  Append(in, Bytes(content.begin(), content.end()));
  for (const IniOp& op : ops) {
    in.push_back(static_cast<uint8_t>(op.kind));
    for (const std::string* text : {&op.section, &op.key, &op.value}) {
      // The target takes this byte modulo 25 for section and key and modulo 65 for the value, so
      // the texts may have at most 24, 24 and 64 bytes. A key of 25 would be read as empty and its
      // bytes as the fields after it.
      in.push_back(static_cast<uint8_t>(text->size()));
      Append(in, Bytes(text->begin(), text->end()));
    }
    // Stored less one because the target adds one after taking the byte modulo 64; sizes 1 to 64
    // come back unchanged.
    in.push_back(static_cast<uint8_t>(op.bufferSize - 1));
  }
  return in;
}

// UTF-16 little-endian bytes of `text`, each char16_t one code unit.
std::string Utf16Le(const std::u16string& text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

void IniSeeds(const std::string& dir) {
  std::string profile = "[Config]\r\nPort=COM2\r\nMode=96,N,8,1\r\n";
  for (const ConfigKey& k : kConfigKeys) {
    if (std::strcmp(k.section, "Config") != 0) continue;
    profile += std::string(k.key) + "=" + std::to_string(k.defaultValue) + "\r\n";
  }
  profile += "[WatchDog]\r\nWatchDogActive=1\r\nTimeout=15\r\n";
  Save(dir, "plugin-profile",
       IniInput(profile, {{0, "Config", "Port", "COM7", 10},
                          {3, "Config", "ProtocolTyp", "1", 30},
                          {1, "WatchDog", "Timeout", "", 1},
                          {2, "Offset", "", "", 4}}));

  Save(dir, "message-profile",
       IniInput("[Messages]\r\n8000=\"ABC  DEF\"\r\n7012='x'\r\n",
                {{0, "Messages", "8000", "\"JKLMNOPQR ABCDEFGHI 123/7 Hall\"", 64},
                 {0, "Messages", "9000", "  \"\"  ", 2}}));

  Save(dir, "odd-lines",
       IniInput("; comment\n\n  [ spaced ]  \nkey = value with = sign \r\nno equals here\r"
                "[]\n=empty name\n[dup]\na=1\n[DUP]\na=2\n[unclosed\n\x1a\n",
                {{0, " spaced ", "KEY", "new", 16},
                 {1, "dup", "A", "", 8},
                 {2, "DUP", "", "", 3},
                 {0, "", "top", "level", 5}}));

  Save(dir, "new-file", IniInput("", {{0, "Fresh  ", "  Key  ", "  v  ", 64}}));

  // Saved as "Unicode" by a Windows editor: UTF-16 behind its mark, with a
  // character of the code page, one beyond it, a pair and a lone surrogate.
  Save(dir, "utf16-profile",
       IniInput("\xFF\xFE" + Utf16Le(u"[Config]\r\nPort=COM3\r\n[Messages]\r\n8000=\"\u00C4\u4E2D"
                                     u"\xD83D\xDE00\xD83D\"\n"),
                {{0, "Config", "Mode", "96,N,8,1", 16},
                 {3, "Messages", "8000", "", 8},
                 {0, "Messages", "8001", "\"\xC4\x80\"", 16},
                 {2, "Config", "", "", 4}}));
  // The same without its mark: zero bytes, never rewritten.
  Save(dir, "utf16-without-mark",
       IniInput(Utf16Le(u"[Config]\r\nPort=COM3\r\n"), {{0, "Config", "Mode", "X", 8}}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  // The root comes first because mkdir makes one level only; its parent must exist. The results
  // are not looked at, so a second run into existing directories works, and a directory that could
  // not be made shows up as Save's messages.
  mkdir(root.c_str(), 0755);
  for (const char* t : {"receiver", "decoder", "ini"}) mkdir((root + "/" + t).c_str(), 0755);
  ReceiverSeeds(root + "/receiver");
  DecoderSeeds(root + "/decoder");
  IniSeeds(root + "/ini");
  return 0;
}
