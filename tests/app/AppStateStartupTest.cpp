#include "app/AppStateError.h"
#include "support/AppFakes.h"
#include "support/AsyncTest.h"
#include "support/TableRows.h"

#include <gtest/gtest.h>

namespace {

const QString helperPath = "/opt/vantrel/libexec/vantrel/vantrel-tracker";
const QString configPath = "/home/tester/.vantrel/config.toml";
const QString selfHosted = "https://self.example/api/vantrel/v1";
using Pair = std::pair<QString, QString>;

TEST(AppStateStartup, RunsTheWholeSequenceWithAStoredKey) {
    AppHarness harness;
    harness.credentials.stored = "key-1";
    harness.defaults.values["serverURL"] = "  " + selfHosted + "/ \n";
    harness.migration.result = {.importedCredential = true, .stoppedServiceCount = 0};
    harness.supervisor.statusOnRefresh = sampleTrackerStatus();

    auto state = harness.make(false);
    AsyncTest::run(state->start());

    EXPECT_EQ(state->presentedError(), std::nullopt);
    EXPECT_EQ(state->migrationSummary(),
              "Imported the existing tracker and stopped its background service.");
    EXPECT_EQ(state->serverURL(), selfHosted);
    EXPECT_EQ(harness.defaults.values["serverURL"], selfHosted);
    EXPECT_EQ(harness.configFile.writes, QList<Pair>{Pair("api_url", selfHosted)});
    EXPECT_EQ(harness.supervisor.refreshes, QList<Pair>{Pair(helperPath, configPath)});
    EXPECT_TRUE(state->hasCredential());
    const LaunchConfiguration launched{
        .executableURL = helperPath,
        .configURL = configPath,
        .apiKey = "key-1",
        .deviceName = "Anna’s Laptop",
        .stdoutURL = "/home/tester/.vantrel/tracker/stdout.log",
        .stderrURL = "/home/tester/.vantrel/tracker/stderr.log",
    };
    EXPECT_EQ(harness.supervisor.starts, QList<LaunchConfiguration>{launched});
    EXPECT_EQ(harness.poller.starts, QList<Pair>{Pair(selfHosted, "key-1")});
    // Launch at login defaults to on the first time, and is remembered as decided.
    EXPECT_EQ(harness.loginItems.calls, QList<bool>{true});
    EXPECT_EQ(harness.defaults.values["launchAtLogin"], true);
    EXPECT_EQ(harness.defaults.values["launchAtLoginInitialized"], true);
}

// How start-up ends with a stored key, unless the row takes it away.
struct StartupCase {
    const char* name;
    void (*arrange)(AppHarness&);
    std::optional<QString> message;
    bool tracks = false;
    QList<bool> loginItemCalls = {};
};

class AppStateStartupEnd : public testing::TestWithParam<StartupCase> {};

TEST_P(AppStateStartupEnd, EndsWithAtMostOneMessage) {
    const StartupCase& row = GetParam();
    AppHarness harness;
    harness.credentials.stored = "key-1";
    row.arrange(harness);
    auto state = harness.make(false);

    AsyncTest::run(state->start());

    EXPECT_FALSE(state->isStarting());
    EXPECT_EQ(state->presentedError(), row.message);
    EXPECT_EQ(harness.supervisor.starts.size(), row.tracks ? 1 : 0);
    EXPECT_EQ(harness.poller.starts.size(), row.tracks ? 1 : 0);
    EXPECT_EQ(harness.loginItems.calls, row.loginItemCalls);
    EXPECT_EQ(state->launchAtLogin(), row.loginItemCalls != QList<bool>{false});
    // Recovery goes through the user's actions, never through a second start-up.
    AsyncTest::run(state->start());
    EXPECT_EQ(harness.migration.calls, 1);
}

const QString httpsText = "Enter a valid HTTPS Vantrel API URL.";
constexpr auto noKeyAndNoLaunchAtLogin = [](AppHarness& h) {
    h.credentials.stored.reset();
    h.defaults.values["launchAtLogin"] = false;
    h.defaults.values["launchAtLoginInitialized"] = true;
};
constexpr auto loginFails = [](AppHarness& h) { h.loginItems.failure = "autostart is read-only"; };
const QString loginText =
    "Tracking started, but launch at login could not be updated: autostart is read-only";
constexpr auto migrationFails = [](AppHarness& h) {
    h.migration.failure = std::make_exception_ptr(PlatformError("Permission denied"));
};
constexpr auto plainHTTP = [](AppHarness& h) { h.defaults.values["serverURL"] = "http://x.org"; };
constexpr auto noHost = [](AppHarness& h) { h.defaults.values["serverURL"] = "https:/api"; };
constexpr auto configFails = [](AppHarness& h) { h.configFile.failure = "Read-only file system"; };
constexpr auto storeLocked = [](AppHarness& h) { h.credentials.failLoad = 2; };
const QString unreadable = "The preferences could not be read.";
constexpr auto preferencesUnreadable = [](AppHarness& h) { h.defaults.problem = unreadable; };
const QString noHome = "Could not create the folder /home/tester/.vantrel: Not a directory";
constexpr auto preferencesUnreadableAndNoHome = [](AppHarness& h) {
    h.defaults.problem = unreadable;
    h.configFile.failure = noHome;
};

INSTANTIATE_TEST_SUITE_P(
    Ends, AppStateStartupEnd,
    testing::Values(
        StartupCase{
            "withoutAKeyOnlyAppliesLaunchAtLogin", noKeyAndNoLaunchAtLogin, {}, false, {false}},
        StartupCase{"launchAtLoginFailureStillTracks", loginFails, loginText, true, {true}},
        StartupCase{"migrationFails", migrationFails, "Permission denied"},
        StartupCase{"plainHTTPServer", plainHTTP, httpsText},
        StartupCase{"serverWithoutHost", noHost, httpsText},
        StartupCase{"configFileUnwritable", configFails, "Read-only file system"},
        StartupCase{
            "unreadablePreferencesAreSaid", preferencesUnreadable, unreadable, true, {true}},
        StartupCase{"aLaterFailureTakesThePlaceOfTheNotice", preferencesUnreadableAndNoHome,
                    noHome},
        StartupCase{"credentialStoreLocked", storeLocked,
                    "Keychain operation failed with status 2."}),
    rowName);

TEST(AppStateStartup, OnlyTheUsersSaveReplacesUnreadablePreferencesAndThenTheNoticeGoes) {
    AppHarness harness;
    preferencesUnreadable(harness);
    auto state = harness.make(false);
    AsyncTest::run(state->start());
    EXPECT_EQ(harness.defaults.commits, 0);

    AsyncTest::run(state->saveSettings(selfHosted, "", true));
    EXPECT_EQ(harness.defaults.commits, 1);
    EXPECT_EQ(state->presentedError(), std::nullopt);
}

TEST(AppStateStartup, StartsOnceOnTheNextTurnWhenAutomaticAndSurvivesDestructionMeanwhile) {
    AppHarness harness;
    auto manual = harness.make(false);
    AsyncTest::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(harness.migration.calls, 0);

    harness.migration.gate.hold = true;
    harness.supervisor.setCrashLocked(true);
    auto automatic = harness.make(true);
    EXPECT_TRUE(automatic->isStarting());
    EXPECT_EQ(harness.migration.calls, 0) << "nothing runs inside the constructor";
    ASSERT_TRUE(AsyncTest::waitUntil([&] { return harness.migration.calls == 1; }));
    AsyncTest::run(automatic->start()); // returns at once while the first run is suspended
    EXPECT_EQ(harness.migration.calls, 1);
    EXPECT_TRUE(automatic->isStarting());
    EXPECT_EQ(automatic->health(), TrackerHealth::connecting()) << "whatever the tracker says";

    automatic.reset();
    harness.migration.gate.releaseOne();
    AsyncTest::spin(std::chrono::milliseconds(20));
    EXPECT_TRUE(harness.loginItems.calls.isEmpty());
}

// At login the keyring may come up after us: nothing of start-up runs before it is there, and
// the status says "Connecting" meanwhile.
TEST(AppStateStartup, WaitsForTheSecretServiceFirst) {
    AppHarness harness;
    harness.secretService.gate.hold = true;
    auto state = harness.make(true);
    ASSERT_TRUE(AsyncTest::waitUntil([&] { return harness.secretService.gate.pendingCount(); }));
    AsyncTest::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(harness.migration.calls, 0);
    EXPECT_EQ(state->health(), TrackerHealth::connecting());

    harness.secretService.gate.releaseOne();
    EXPECT_TRUE(AsyncTest::waitUntil([&] { return !state->isStarting(); }));
    EXPECT_EQ(harness.migration.calls, 1);
}

struct URLCase {
    const char* name;
    QString input;
    std::optional<QString> normalized; // none: refused with `message`
    QString message = httpsText;
};

class ServerURLNormalisation : public testing::TestWithParam<URLCase> {};

// A saved address reaches the preferences, config.toml and the today's-total client in one
// form; a refused one says why and changes none of them.
TEST_P(ServerURLNormalisation, StoresOneFormEverywhereOrChangesNothing) {
    const URLCase& row = GetParam();
    AppHarness harness;
    harness.credentials.stored = "key-1";
    harness.defaults.values["serverURL"] = selfHosted;
    auto state = harness.make(false);

    const QString message = AsyncTest::errorText(state->saveSettings(row.input, "", true));

    const QString kept = row.normalized.value_or(selfHosted);
    EXPECT_EQ(message, row.normalized ? QString() : row.message);
    EXPECT_EQ(state->serverURL(), kept);
    EXPECT_EQ(harness.defaults.values["serverURL"], kept);
    if (row.normalized) {
        EXPECT_EQ(harness.configFile.writes, QList<Pair>{Pair("api_url", kept)});
        EXPECT_EQ(harness.poller.starts, QList<Pair>{Pair(kept, "key-1")});
        EXPECT_EQ(AppState::normalizedServerURL(kept), kept) << "stable when read back";
    } else {
        EXPECT_TRUE(harness.configFile.writes.isEmpty());
        EXPECT_TRUE(harness.supervisor.starts.isEmpty());
        EXPECT_TRUE(harness.loginItems.calls.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ServerURLNormalisation,
    testing::Values(
        URLCase{"blanksAndSlashes", " \n https://x.example/api/vantrel/v1// \t",
                "https://x.example/api/vantrel/v1"},
        URLCase{"leadingSlashes", "//https://x.example", "https://x.example"},
        URLCase{"portAndPath", "https://x.example:8443/a/b", "https://x.example:8443/a/b"},
        URLCase{"ipv6Literal", "https://[::1]/api", "https://[::1]/api"},
        URLCase{"ipv6LiteralWithPort", "https://[::1]:8443/api/", "https://[::1]:8443/api"},
        URLCase{"internationalDomainAsTyped", "https://bücher.example/api/vantrel/v1",
                "https://bücher.example/api/vantrel/v1"},
        URLCase{"unicodePathAsTyped", "https://x.example/äpi", "https://x.example/äpi"},
        URLCase{"userInfoAsTyped", "https://anna:s3cret@x.example/api",
                "https://anna:s3cret@x.example/api"},
        URLCase{"queryAsTyped", "https://x.example/api?team=1", "https://x.example/api?team=1"},
        URLCase{"emptyHostCountsAsOne", "https:///api", "https:///api"},
        URLCase{"plainHTTP", "http://x.example", {}},
        URLCase{"plainHTTPWithPassword", "http://anna:s3cret@x.example", {}},
        URLCase{"upperCaseScheme", "HTTPS://x.example", {}},
        URLCase{"noAuthority", "https:x.example", {}}, URLCase{"schemeOnly", "https://", {}},
        URLCase{"empty", "   ", {}}, URLCase{"spaceInHost", "https://x example.com", {}},
        URLCase{"spaceInPath", "https://x.example/api v1", {}},
        URLCase{"tabInPath", "https://x.example/api\tv1", {}},
        URLCase{"lineBreakInside", "https://x.example\n/api", {}},
        URLCase{"portOutOfRange", "https://x.example:99999", {}},
        URLCase{"unclosedIPv6Literal", "https://[::1/api", {}},
        URLCase{"noScheme", "x.example/api", {}}),
    rowName);

struct SignOutCase {
    const char* name;
    QString serverURL;
    std::optional<qint32> deleteFails;
    bool revokes;
};

class AppStateSignOut : public testing::TestWithParam<SignOutCase> {};

// Sign-out stops tracking and any sign-in at once; forgetting the key and revoking it are each
// best effort.
TEST_P(AppStateSignOut, StopsTrackingAndForgetsAndRevokesWhatItCan) {
    const SignOutCase& row = GetParam();
    AppHarness harness;
    harness.credentials.stored = "key-1";
    harness.authorizer.revokeFailure = std::make_exception_ptr(PlatformError("offline"));
    harness.defaults.values["serverURL"] = row.serverURL;
    auto state = harness.make(false);
    state->startTracker("key-1");
    if (harness.poller.onUpdate) { // no total is fetched from a server URL that does not parse
        harness.poller.onUpdate({"2 hrs", 7200});
    }
    harness.credentials.failDelete = row.deleteFails;
    // Signing in again (after a rejected key) is under way with its code shown.
    DeviceAuthorizationSession session;
    session.userCode = "WDJB-MJHT";
    session.expiresAt = harness.now.addSecs(900);
    session.interval = 5;
    harness.authorizer.startOutcomes.push_back(session);
    harness.taskSleeper.hold = true;
    harness.supervisor.statusOnRefresh = sampleTrackerStatus();
    state->beginDeviceAuthorization();
    // A server URL that does not parse ends the sign-in at once.
    ASSERT_TRUE(AsyncTest::waitUntil(
        [&] { return harness.taskSleeper.pendingCount() == 1 || !state->isAuthorizingDevice(); }));

    AsyncTest::run(state->signOut());
    AsyncTest::spin(std::chrono::milliseconds(20));

    EXPECT_EQ(harness.credentials.stored.has_value(), row.deleteFails.has_value());
    EXPECT_EQ(state->presentedError().has_value(), row.deleteFails.has_value());
    EXPECT_EQ(harness.supervisor.stops, QList<bool>{true});
    EXPECT_FALSE(harness.poller.onUpdate) << "the total stopped";
    EXPECT_FALSE(state->todaySummary()) << "a kept key must not keep showing the old total";
    EXPECT_FALSE(state->isAuthorizingDevice()) << "a sign-in must not bring a key back";
    EXPECT_EQ(state->deviceAuthorizationCode(), std::nullopt);
    const QList<Pair> revoked{{row.serverURL, "key-1"}};
    EXPECT_EQ(harness.authorizer.revokes, row.revokes ? revoked : QList<Pair>());
}

INSTANTIATE_TEST_SUITE_P(Cases, AppStateSignOut,
                         testing::Values(SignOutCase{"plain", selfHosted, std::nullopt, true},
                                         SignOutCase{"deleteFails", selfHosted, -25308, true},
                                         SignOutCase{"unparsableServerURL", "https://exa mple.com",
                                                     std::nullopt, false}),
                         rowName);

} // namespace
