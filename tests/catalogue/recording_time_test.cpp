// Start times read from file names under the zone named by TZ: CTest runs
// this executable once for each zone below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "catalogue/discovery.h"
#include "catalogue/recording_time.h"
#include "platform/path.h"
#include "textfmt/date_time_extension.h"

namespace vorlimb {
namespace {

using namespace std::chrono;

enum Zone { kShanghai, kUtc, kBerlin, kNewYork, kLondon, kZones };

constexpr const char* kZoneNames[kZones] = {"Asia/Shanghai", "UTC", "Europe/Berlin", "America/New_York",
                                            "Europe/London"};
// The offsets the zones had on 1 January 1970 (London kept summer time
// all winter then, from 1968 to 1971), and those of their winter now.
// Windows knows no rules of London's before then: its build reads 1970
// there as GMT, as the table's rows of 1970 allow.
constexpr int kEpochOffsetHours[kZones] = {8, 0, 1, -5, platform::kIsWindows ? 0 : 1};
constexpr int kWinterOffsetHours[kZones] = {8, 0, 1, -5, 0};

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

// The day key that a time shown as "yyyy-MM-dd ..." must get.
GroupKey DayKeyOf(const std::string& shown) {
    return std::stoi(shown.substr(0, 4)) * 512 + std::stoi(shown.substr(5, 2)) * 32 + std::stoi(shown.substr(8, 2));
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
    EXPECT_EQ(Pelnor::Extension::SkarvoDateTimeExtension::LocalEpochStart(),
              local_seconds{hours{kEpochOffsetHours[zone_]}})
        << "is the zone data for " << kZoneNames[zone_] << " installed?";
}

struct SecondsCase {
    const char* name;
    const char* expected[kZones];  // Shanghai, UTC, Berlin, New York, London
};

// Each time is the local time of its own instant, with the zone's rules for
// that date, and goes to the day it shows.
TEST_F(RecordingTimeTest, SecondsSchemeGivesTheLocalTimeOfThatInstant) {
    const SecondsCase cases[] = {
        // Winter: Berlin at +1, London at +0 (+1 in 1970).
        {"00M10S_1700000000",
         {"2023-11-15 06:13:20", "2023-11-14 22:13:20", "2023-11-14 23:13:20", "2023-11-14 17:13:20",
          "2023-11-14 22:13:20"}},
        {"5m3s_1700000000",
         {"2023-11-15 06:13:20", "2023-11-14 22:13:20", "2023-11-14 23:13:20", "2023-11-14 17:13:20",
          "2023-11-14 22:13:20"}},
        {"00M10S_0001700000000",
         {"2023-11-15 06:13:20", "2023-11-14 22:13:20", "2023-11-14 23:13:20", "2023-11-14 17:13:20",
          "2023-11-14 22:13:20"}},
        // 23:30 of a winter evening in London stays on its day.
        {"00M10S_1700004600",
         {"2023-11-15 07:30:00", "2023-11-14 23:30:00", "2023-11-15 00:30:00", "2023-11-14 18:30:00",
          "2023-11-14 23:30:00"}},
        // Summer time: 00:30 in Berlin on 1 July 2023 is on 1 July.
        {"59M59S_1688164200",
         {"2023-07-01 06:30:00", "2023-06-30 22:30:00", "2023-07-01 00:30:00", "2023-06-30 18:30:00",
          "2023-06-30 23:30:00"}},
        // Summer time in New York: 00:30 EDT on 1 July.
        {"00M10S_1688185800",
         {"2023-07-01 12:30:00", "2023-07-01 04:30:00", "2023-07-01 06:30:00", "2023-07-01 00:30:00",
          "2023-07-01 05:30:00"}},
        // The last second before and the first after Europe's clocks went
        // forward on 31 March 2024.
        {"00M10S_1711846799",
         {"2024-03-31 08:59:59", "2024-03-31 00:59:59", "2024-03-31 01:59:59", "2024-03-30 20:59:59",
          "2024-03-31 00:59:59"}},
        {"00M10S_1711846800",
         {"2024-03-31 09:00:00", "2024-03-31 01:00:00", "2024-03-31 03:00:00", "2024-03-30 21:00:00",
          "2024-03-31 02:00:00"}},
        {"00M10S_0",
         {"1970-01-01 08:00:00", "1970-01-01 00:00:00", "1970-01-01 01:00:00", "1969-12-31 19:00:00",
          "1970-01-01 01:00:00"}},
        // Too large for 64 bits: counts as 0.
        {"00M10S_99999999999999999999",
         {"1970-01-01 08:00:00", "1970-01-01 00:00:00", "1970-01-01 01:00:00", "1969-12-31 19:00:00",
          "1970-01-01 01:00:00"}},
        {"00M10S_9223372036854775808",
         {"1970-01-01 08:00:00", "1970-01-01 00:00:00", "1970-01-01 01:00:00", "1969-12-31 19:00:00",
          "1970-01-01 01:00:00"}},
        // Fits 64 bits but lies after the year 9999.
        {"00M10S_9223372036854775807", {"none", "none", "none", "none", "none"}},
        {"00M10S_253402300799", {"none", "9999-12-31 23:59:59", "none", "9999-12-31 18:59:59", "9999-12-31 23:59:59"}},
        {"00M10S_253402300800", {"none", "none", "none", "9999-12-31 19:00:00", "none"}},
        {"00M10S_253402297199",
         {"none", "9999-12-31 22:59:59", "9999-12-31 23:59:59", "9999-12-31 17:59:59", "9999-12-31 22:59:59"}},
        {"00M10S_253402297200", {"none", "9999-12-31 23:00:00", "none", "9999-12-31 18:00:00", "9999-12-31 23:00:00"}},
        {"00M10S_253402271999",
         {"9999-12-31 23:59:59", "9999-12-31 15:59:59", "9999-12-31 16:59:59", "9999-12-31 10:59:59",
          "9999-12-31 15:59:59"}},
    };
    for (const SecondsCase& c : cases) {
        const std::optional<RecordingTime> time = ParseDateTimeFromFileName(c.name);
        std::string expected = c.expected[zone_];
        if (platform::kIsWindows && zone_ == kLondon && expected == "1970-01-01 01:00:00") {
            expected = "1970-01-01 00:00:00";
        }
        EXPECT_EQ(Show(time), expected) << c.name << " in " << kZoneNames[zone_];
        if (time && expected != "none") {
            EXPECT_EQ(ToGroupKey(*time, false), DayKeyOf(expected)) << c.name;
            EXPECT_EQ(ToGroupKey(*time, true), DayKeyOf(expected) / 32 * 32) << c.name;
        }
    }
}

TEST_F(RecordingTimeTest, TheLastSecondOfTheYear9999IsTheLimit) {
    const std::int64_t last = 253402300799 - kWinterOffsetHours[zone_] * 3600;
    EXPECT_EQ(Show(ParseDateTimeFromFileName("1M1S_" + std::to_string(last))), "9999-12-31 23:59:59");
    EXPECT_EQ(Show(ParseDateTimeFromFileName("1M1S_" + std::to_string(last + 1))), "none");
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

// Berlin's clocks went back at 03:00 on 29 October 2023: its two hours of
// instants from 00:00 UTC both read 02:xx there. Recordings of both keep the
// order in which they were made, in every zone, and fall on one day.
TEST_F(RecordingTimeTest, TheHourRepeatedWhenClocksGoBackKeepsItsRealOrder) {
    constexpr std::int64_t kFrom = 1698537600;  // 2023-10-29 00:00:00 UTC
    std::vector<std::string> made;
    for (std::int64_t minute = 0; minute < 120; minute += 5) {
        made.push_back("cam/00M00S_" + std::to_string(kFrom + minute * 60) + ".mp4");
    }
    std::vector<std::string> shuffled = made;
    std::mt19937 random(29);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    PathList found(shuffled.begin(), shuffled.end());
    for (bool byMonth : {false, true}) {
        std::vector<RecordingGroup> groups = GroupRecordings(CollectRecordings(found), byMonth);
        ASSERT_EQ(groups.size(), 1u) << kZoneNames[zone_];
        EXPECT_EQ(groups[0].list, made) << kZoneNames[zone_];
    }
    if (zone_ == kBerlin) {
        // The fault this guards against: the same local time an hour apart.
        EXPECT_EQ(ParseDateTimeFromFileName("00M00S_" + std::to_string(kFrom + 600)),
                  ParseDateTimeFromFileName("00M00S_" + std::to_string(kFrom + 4200)));
    }
    EXPECT_EQ(ParseInstantFromFileName("00M00S_1698537600"), sys_seconds{seconds{kFrom}});
    EXPECT_EQ(ParseInstantFromFileName("20231029020000_20231029020500"), std::nullopt);
    EXPECT_EQ(ParseInstantFromFileName("00M10S_9223372036854775807"), std::nullopt);
}

}  // namespace
}  // namespace vorlimb
