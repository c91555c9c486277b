// Start times read from file names under the zone named by TZ: CTest runs
// this executable once for each zone below.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue/recording_time.h"
#include "textfmt/date_time_extension.h"

namespace vorlimb {
namespace {

using namespace std::chrono;

enum Zone { kShanghai, kUtc, kBerlin, kNewYork, kZones };

// The offsets the zones had on 1 January 1970.
constexpr const char* kZoneNames[kZones] = {"Asia/Shanghai", "UTC", "Europe/Berlin", "America/New_York"};
constexpr int kOffsetHours[kZones] = {8, 0, 1, -5};

int CurrentZone() {
    const char* tz = std::getenv("TZ");
    for (int zone = 0; zone < kZones; ++zone) {
        if (tz != nullptr && std::string(tz) == kZoneNames[zone]) return zone;
    }
    return -1;
}

std::string Show(const std::optional<RecordingTime>& time) {
    if (!time) return "none";
    const auto day = floor<days>(*time);
    const year_month_day date{day};
    const hh_mm_ss clock{*time - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                  static_cast<long>(clock.seconds().count()));
    return text;
}

class RecordingTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        zone_ = CurrentZone();
        if (zone_ < 0) GTEST_SKIP() << "TZ names none of the zones the tables know";
    }
    int zone_ = -1;
};

TEST_F(RecordingTimeTest, LocalEpochStartCarriesTheOffsetOf1970) {
    EXPECT_EQ(Pelnor::Extension::SkarvoDateTimeExtension::LocalEpochStart(), local_seconds{hours{kOffsetHours[zone_]}})
        << "is the zone data for " << kZoneNames[zone_] << " installed?";
}

struct SecondsCase {
    const char* name;
    const char* expected[kZones];  // Shanghai, UTC, Berlin, New York
};

TEST_F(RecordingTimeTest, SecondsSchemeAddsTheElapsedSecondsToTheLocalEpoch) {
    const SecondsCase cases[] = {
        {"00M10S_1700000000",
         {"2023-11-15 06:13:20", "2023-11-14 22:13:20", "2023-11-14 23:13:20", "2023-11-14 17:13:20"}},
        {"5m3s_1700000000",
         {"2023-11-15 06:13:20", "2023-11-14 22:13:20", "2023-11-14 23:13:20", "2023-11-14 17:13:20"}},
        {"00M10S_0001700000000",
         {"2023-11-15 06:13:20", "2023-11-14 22:13:20", "2023-11-14 23:13:20", "2023-11-14 17:13:20"}},
        // Summer time is never applied: 00:30 summer time in Berlin on 1 July
        // 2023 comes out as 23:30 on the day before.
        {"59M59S_1688164200",
         {"2023-07-01 06:30:00", "2023-06-30 22:30:00", "2023-06-30 23:30:00", "2023-06-30 17:30:00"}},
        {"00M10S_0", {"1970-01-01 08:00:00", "1970-01-01 00:00:00", "1970-01-01 01:00:00", "1969-12-31 19:00:00"}},
        // Too large for 64 bits: counts as 0.
        {"00M10S_99999999999999999999",
         {"1970-01-01 08:00:00", "1970-01-01 00:00:00", "1970-01-01 01:00:00", "1969-12-31 19:00:00"}},
        {"00M10S_9223372036854775808",
         {"1970-01-01 08:00:00", "1970-01-01 00:00:00", "1970-01-01 01:00:00", "1969-12-31 19:00:00"}},
        // Fits 64 bits but lies after the year 9999.
        {"00M10S_9223372036854775807", {"none", "none", "none", "none"}},
        {"00M10S_253402300799", {"none", "9999-12-31 23:59:59", "none", "9999-12-31 18:59:59"}},
        {"00M10S_253402300800", {"none", "none", "none", "9999-12-31 19:00:00"}},
        {"00M10S_253402297199", {"none", "9999-12-31 22:59:59", "9999-12-31 23:59:59", "9999-12-31 17:59:59"}},
        {"00M10S_253402297200", {"none", "9999-12-31 23:00:00", "none", "9999-12-31 18:00:00"}},
        {"00M10S_253402271999",
         {"9999-12-31 23:59:59", "9999-12-31 15:59:59", "9999-12-31 16:59:59", "9999-12-31 10:59:59"}},
    };
    for (const SecondsCase& c : cases) {
        EXPECT_EQ(Show(ParseDateTimeFromFileName(c.name)), c.expected[zone_]) << c.name;
    }
}

TEST_F(RecordingTimeTest, TheLastSecondOfTheYear9999IsTheLimit) {
    const std::int64_t last = 253402300799 - kOffsetHours[zone_] * 3600;
    EXPECT_EQ(Show(ParseDateTimeFromFileName("1M1S_" + std::to_string(last))), "9999-12-31 23:59:59");
    EXPECT_EQ(Show(ParseDateTimeFromFileName("1M1S_" + std::to_string(last + 1))), "none");
}

TEST_F(RecordingTimeTest, KeysOfASecondsSchemeTimeUseItsLocalDate) {
    const auto time = ParseDateTimeFromFileName("00M10S_1700000000");
    ASSERT_TRUE(time);
    const int day = zone_ == kShanghai ? 15 : 14;
    EXPECT_EQ(ToGroupKey(*time, false), 2023 * 512 + 11 * 32 + day);
    EXPECT_EQ(ToGroupKey(*time, true), 2023 * 512 + 11 * 32);
    const auto summer = ParseDateTimeFromFileName("59M59S_1688164200");
    ASSERT_TRUE(summer);
    EXPECT_EQ(ToGroupKey(*summer, false), zone_ == kShanghai ? 2023 * 512 + 7 * 32 + 1 : 2023 * 512 + 6 * 32 + 30);
    const auto epoch = ParseDateTimeFromFileName("00M10S_0");
    ASSERT_TRUE(epoch);
    EXPECT_EQ(ToGroupKey(*epoch, true), zone_ == kNewYork ? 1969 * 512 + 12 * 32 : 1970 * 512 + 1 * 32);
}

// Names whose result is the same in every zone.
TEST_F(RecordingTimeTest, StampSchemeAndNamesWithoutATime) {
    const std::pair<const char*, const char*> cases[] = {
        {"20230517083000_20230517083500", "2023-05-17 08:30:00"},
        {"20240229120000_20240229120500", "2024-02-29 12:00:00"},
        {"20000229000000_20000229000000", "2000-02-29 00:00:00"},
        {"00010101000000_00000000000000", "0001-01-01 00:00:00"},  // the second run is not read
        {"99991231235959_99999999999999", "9999-12-31 23:59:59"},
        {"20231301000000_20231301000500", "none"},
        {"20230229120000_20230229120500", "none"},
        {"19000229000000_19000229000000", "none"},
        {"00000000000000_00000000000000", "none"},
        {"00001231000000_00000000000000", "none"},
        {"20230431000000_20230431000000", "none"},
        {"20230500000000_20230500000000", "none"},
        {"20230532000000_20230532000000", "none"},
        {"20230517240000_20230517240000", "none"},
        {"20230517236000_20230517236000", "none"},
        {"20230517235960_20230517235960", "none"},
        {"2023051708300_20230517083500", "none"},
        {"20230517083000_2023051708350", "none"},
        {"20230517083000_202305170835000", "none"},
        {"20230517083000-20230517083500", "none"},
        {"20230517083000_20230517083500.mp4", "none"},
        {"00M10S_1700000000.mp4", "none"},
        {"00M10S_", "none"},
        {"M10S_1700000000", "none"},
        {"00MS_1700000000", "none"},
        {"00M10S1700000000", "none"},
        {"00M10S__1700000000", "none"},
        {"00M10S_17000000a0", "none"},
        {"00M10S_-1", "none"},
        {"00M10S_+1", "none"},
        {"00S10M_1700000000", "none"},
        {" 00M10S_1700000000", "none"},
        {"00M10S_1700000000 ", "none"},
        {"00M10S_1700000000\n", "none"},
        {"00M10S_\xef\xbc\x91", "none"},  // a full-width digit one
        {"", "none"},
        {"clip", "none"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(Show(ParseDateTimeFromFileName(name)), expected) << name;
}

}  // namespace
}  // namespace vorlimb
