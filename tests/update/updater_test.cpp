/*
 * Tests the updater from offer to launch. CheckForUpdate decides whether an update JSON is
 * offered. The signature tests sign with a throw-away P-256 key made in-process and show exactly
 * what VerifyUpdateSignature binds, and the key tests cover the hex, PEM and built-in forms.
 * InstallTest runs a local HTTP server on its own thread with routes for a good, an oversized and
 * an unbounded download. It calls Install with an environment that trusts the test key and waits
 * on a promise set by the completion callback. The served installer is a shell script that records
 * its arguments in a file, so a launch can be seen and its switches read.
 */
#include "update/updater.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <algorithm>
#include <future>
#include <thread>

#include "app/encoding.h"
#include "app/files.h"
#include "app/folders.h"
#include "tests/support/temp_dir.h"

namespace updater {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::ReadText;
using testing_support::TempDir;

// A throw-away publisher key pair, made for the test.
struct TestKey {
    std::string privatePem;
    PublicKey publicKey{};

    // Generates a fresh P-256 key and writes it as PEM. It then derives the public half through
    // PublicKeyFromPem, so the pair uses the tested code's own key form.
    TestKey() {
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        long length = BIO_get_mem_data(bio, &data);
        privatePem.assign(data, static_cast<size_t>(length));
        BIO_free(bio);
        EVP_PKEY_free(key);
        publicKey = *PublicKeyFromPem(privatePem);
    }
};

// Built on first use and shared by every test in the process, so the key is generated only once.
const TestKey& Key() {
    static const TestKey key;
    return key;
}

// update is the offer JSON. settings may carry skip_update_version. includeSkipped asks for a
// skipped version to be offered anyway. offered is whether a result is expected.
struct OfferCase {
    const char* name;
    json update;
    json settings;
    bool includeSkipped;
    bool offered;
};

class CheckForUpdateTest : public ::testing::TestWithParam<OfferCase> {};

TEST_P(CheckForUpdateTest, OffersOnlyNewerHttpsVersionsNotSkipped) {
    const OfferCase& c = GetParam();
    EXPECT_EQ(CheckForUpdate(c.update, c.settings, c.includeSkipped).has_value(), c.offered);
}

// An offer with the given version and URL and fixed signature and notes text.
json Offer(const char* version, const char* url = "https://updates.example/setup") {
    return {{"latest_version", version}, {"download_url", url}, {"signature", "c2ln"}, {"notes", "n"}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckForUpdateTest,
    ::testing::Values(OfferCase{"SameVersion", Offer("4.0.4"), json::object(), false, false},
                      OfferCase{"OlderVersion", Offer("4.0.3"), json::object(), false, false},
                      OfferCase{"NumericNotTextual", Offer("4.0.10"), json::object(), false, true},
                      OfferCase{"MinorBump", Offer("4.1"), json::object(), false, true},
                      OfferCase{"FourthPart", Offer("4.0.4.1"), json::object(), false, true},
                      OfferCase{"TrailingWordCountsItsDigits", Offer("4.0.5beta"), json::object(), false, true},
                      OfferCase{"PlainHttp", Offer("9.0", "http://updates.example/x"), json::object(), false, false},
                      OfferCase{"PlainHttpInCapitals", Offer("9.0", "HTTP://updates.example/x"), json::object(), false,
                                false},
                      OfferCase{"HttpsInCapitals", Offer("9.0", "HTTPS://updates.example/x"), json::object(), false,
                                true},
                      OfferCase{"SkippedForTheWindow", Offer("4.1"), {{"skip_update_version", "4.1"}}, false, false},
                      OfferCase{"SkippedStillForTheAdmin", Offer("4.1"), {{"skip_update_version", "4.1"}}, true, true},
                      OfferCase{"OtherVersionSkipped", Offer("4.2"), {{"skip_update_version", "4.1"}}, false, true},
                      OfferCase{"EmptyVersion", Offer(""), json::object(), false, false},
                      OfferCase{"NotAnObject", json::array(), json::object(), false, false},
                      OfferCase{"WrongTypes", {{"latest_version", 5}, {"download_url", "https://x"}}, json::object(),
                                false, false}),
    [](const auto& info) { return info.param.name; });

// Version, URL and signature lose leading and trailing spaces, tabs and line ends; the notes come
// back exactly as sent.
TEST(CheckForUpdateTest, FieldsAreTrimmedExceptTheNotes) {
    json update = {{"latest_version", " 4.2\r\n"}, {"download_url", "\thttps://u.example/s "},
                   {"signature", " c2ln\n"}, {"notes", " keep \n"}};
    std::optional<Info> info = CheckForUpdate(update, json::object(), false);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "4.2");
    EXPECT_EQ(info->url, "https://u.example/s");
    EXPECT_EQ(info->signature, "c2ln");
    EXPECT_EQ(info->notes, " keep \n");
}

// Everything but letters, digits and dots is dropped from the version before it enters the file
// name. So "5.0 beta/2" becomes 5.0beta2, and "../../x" keeps only dots and x, with no slash left
// to reach another folder.
TEST(InstallerPathTest, KeepsOnlyLettersDigitsAndDots) {
    EXPECT_EQ(InstallerPath("/u", "5.0 beta/2"), "/u/Vandrel-Browser-Setup-5.0beta2.exe");
    EXPECT_EQ(InstallerPath("/u", "../../x"), "/u/Vandrel-Browser-Setup-....x.exe");
}

// A signature holds only for the same bytes, the same version and the key that made it. A changed
// version, one flipped bit in the installer, or the built-in key in place of the test key all
// fail. An empty signature and a non-base64 one fail too.
TEST(UpdateSignatureTest, VerifiesOnlyTheExactInstallerVersionAndKey) {
    const std::string installer = "#!/bin/sh\necho installer\n";
    std::string signature = *SignUpdate(installer, "4.1.0", Key().privatePem);
    EXPECT_TRUE(VerifyUpdateSignature(installer, "4.1.0", signature, Key().publicKey));
    EXPECT_FALSE(VerifyUpdateSignature(installer, "4.1.1", signature, Key().publicKey));
    std::string flipped = installer;
    flipped[3] ^= 1;
    EXPECT_FALSE(VerifyUpdateSignature(flipped, "4.1.0", signature, Key().publicKey));
    EXPECT_FALSE(VerifyUpdateSignature(installer, "4.1.0", signature, BuiltInPublicKey()));
    EXPECT_FALSE(VerifyUpdateSignature(installer, "4.1.0", "", Key().publicKey));
    EXPECT_FALSE(VerifyUpdateSignature(installer, "4.1.0", "not base64 !", Key().publicKey));
}

// The decoded signature must be exactly 64 bytes. Cutting one byte or appending one fails even
// though the first 63 or 64 bytes are good.
TEST(UpdateSignatureTest, SignatureThatIsNot64BytesFails) {
    const std::string installer = "x";
    const std::string good = app::Base64Decode(*SignUpdate(installer, "4.1", Key().privatePem));
    EXPECT_FALSE(VerifyUpdateSignature(installer, "4.1", app::Base64Encode(good.substr(0, 63)), Key().publicKey));
    EXPECT_FALSE(VerifyUpdateSignature(installer, "4.1", app::Base64Encode(good + "\x01"), Key().publicKey));
}

// Builds by hand a signature over SignedMessage plus "\n", in the raw form SignUpdate produces: r
// and s each padded to 32 bytes, 64 in all. Its rejection shows that verification hashes the
// message exactly as SignedMessage returns it.
TEST(UpdateSignatureTest, MessageWithATrailingNewlineDoesNotVerify) {
    const std::string installer = "payload";
    const std::string message = SignedMessage("4.1", installer) + "\n";
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest);
    BIO* bio = BIO_new_mem_buf(Key().privatePem.data(), static_cast<int>(Key().privatePem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    unsigned char der[128];
    size_t length = sizeof der;
    ASSERT_EQ(EVP_PKEY_sign_init(context), 1);
    ASSERT_EQ(EVP_PKEY_sign(context, der, &length, digest, sizeof digest), 1);
    const unsigned char* cursor = der;
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length));
    unsigned char raw[64];
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw + 32, 32);
    ECDSA_SIG_free(sig);
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
    BIO_free(bio);
    EXPECT_FALSE(VerifyUpdateSignature(installer, "4.1",
                                       app::Base64Encode(std::string(reinterpret_cast<char*>(raw), 64)),
                                       Key().publicKey));
}

// The macro names the key file given to the build. The compiled-in key must equal it and must pass
// the curve check.
TEST(PublisherKeyTest, BuiltInKeyIsTheRepositoryKeyFile) {
    std::optional<PublicKey> file = PublicKeyFromHex(ReadText(VANDREL_PUBLISHER_KEY_FILE));
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, BuiltInPublicKey());
    EXPECT_TRUE(IsValidPublicKey(BuiltInPublicKey()));
}

// 64 key bytes give 128 hex digits, and the hex reads back even with a trailing newline. The
// private PEM yields the same public key, and a signature made with the fresh pair verifies
// against it.
TEST(PublisherKeyTest, HexFormRoundTripsAFreshPair) {
    std::optional<KeyPair> pair = MakeKeyPair();
    ASSERT_TRUE(pair);
    EXPECT_EQ(PublicKeyHex(pair->publicKey).size(), 128u);
    EXPECT_EQ(PublicKeyFromHex(PublicKeyHex(pair->publicKey) + "\n"), pair->publicKey);
    EXPECT_EQ(PublicKeyFromPem(pair->privatePem), pair->publicKey);
    const std::string signature = *SignUpdate("setup", "4.2", pair->privatePem);
    EXPECT_TRUE(VerifyUpdateSignature("setup", "4.2", signature, pair->publicKey));
}

struct KeyTextCase {
    const char* name;
    std::string text;
    bool accepted;
};

class PublicKeyFromHexTest : public ::testing::TestWithParam<KeyTextCase> {};

// Accepted: plain digits, comment and blank lines, CRLF endings, and either letter case. Refused:
// 126 or 130 digits, a non-hex character, a changed last digit, and empty text.
TEST_P(PublicKeyFromHexTest, AcceptsOnlyAPointOnTheCurveIn128HexDigits) {
    EXPECT_EQ(PublicKeyFromHex(GetParam().text).has_value(), GetParam().accepted);
}

std::string TestKeyHex() { return PublicKeyHex(Key().publicKey); }

// Uppercases only a to f, which is all hex text needs.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The NotOnTheCurve row picks "1" when the key ends in "0", so the last digit always really
// changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PublicKeyFromHexTest,
    ::testing::Values(KeyTextCase{"Plain", TestKeyHex(), true},
                      KeyTextCase{"CommentsBlankLinesAndCrlf", "# publisher\r\n\r\n" + TestKeyHex() + "\r\n", true},
                      KeyTextCase{"UpperCase", Upper(TestKeyHex()), true},
                      KeyTextCase{"Short", TestKeyHex().substr(0, 126), false},
                      KeyTextCase{"Long", TestKeyHex() + "00", false},
                      KeyTextCase{"NotHex", "zz" + TestKeyHex().substr(2), false},
                      KeyTextCase{"NotOnTheCurve", TestKeyHex().substr(0, 127) +
                                                       (TestKeyHex().back() == '0' ? "1" : "0"), false},
                      KeyTextCase{"AllZero", std::string(128, '0'), false},
                      KeyTextCase{"Empty", "", false}),
    [](const auto& info) { return info.param.name; });

// Points the app folders at a temp directory and serves three download routes from a local server
// that lives for one test.
class InstallTest : public ::testing::Test {
protected:
    // launched-with is written only by the installer script, so its presence proves a launch and
    // its content gives the switches.
    void SetUp() override {
        testing_support::UseFoldersIn(dir_);
        installer_ = "#!/bin/sh\necho \"$@\" > '" + (dir_ / "launched-with") + "'\n";
        // Declares kHugeInstallerBytes and sends zeros in pieces of up to 64 KiB, counting in
        // hugeSent_ what actually went out. A failed write means the client stopped reading.
        server_.Get("/huge", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.set_content_provider(kHugeInstallerBytes, "application/octet-stream",
                                     [this](size_t, size_t length, httplib::DataSink& sink) {
                                         const std::string zeros(std::min<size_t>(length, 64 * 1024), '\0');
                                         if (!sink.write(zeros.data(), zeros.size())) return false;
                                         hugeSent_ += zeros.size();
                                         return true;
                                     });
        });
        // Chunked with no declared length: 64 pieces of 64 KiB, 4 MiB in all, stopping early once
        // the client stops taking data.
        server_.Get("/stream", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                const std::string chunk(64 * 1024, 'x');
                for (int i = 0; i < 64 && sink.is_writable(); ++i)
                    if (!sink.write(chunk.data(), chunk.size())) break;
                sink.done();
                return true;
            });
        });
        // Serves served_ when a test sets it, else installer_. When slow_ is set it waits 600 ms
        // first, which keeps one install running.
        server_.Get("/setup", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            if (slow_) std::this_thread::sleep_for(600ms);
            res.set_content(served_.empty() ? installer_ : served_, "application/octet-stream");
        });
        // Binding first gives Offered its port before the thread starts listening.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop that comes before the loop runs is lost, and the join would wait forever.
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    // stop ends the listen loop so that the join returns.
    void TearDown() override {
        server_.stop();
        thread_.join();
    }

    Info Offered(const std::string& path = "/setup") {
        Info info;
        info.version = "4.1.0";
        info.url = "http://127.0.0.1:" + std::to_string(port_) + path;
        info.signature = *SignUpdate(installer_, "4.1.0", Key().privatePem);
        return info;
    }
    // This machine's defaults with the publisher key replaced by the test key, so test signatures
    // verify.
    InstallEnvironment Environment() {
        InstallEnvironment environment = InstallEnvironment::ForThisMachine();
        environment.publicKey = Key().publicKey;
        return environment;
    }
    struct Outcome {
        bool success;
        std::string error;
        std::vector<Stage> stages;
    };
    // Records each progress stage and waits up to 20 s for the completion callback. The stage list
    // is shared so the progress callback keeps it alive even if it runs after this frame.
    Outcome InstallAndWait(const Info& info) {
        auto stages = std::make_shared<std::vector<Stage>>();
        std::promise<std::pair<bool, std::string>> finished;
        Install(
            info, [stages](Stage stage, std::uint64_t, std::uint64_t) { stages->push_back(stage); },
            [&finished](bool ok, const std::string& error) { finished.set_value({ok, error}); }, Environment());
        auto future = finished.get_future();
        EXPECT_EQ(future.wait_for(20s), std::future_status::ready);
        auto [ok, error] = future.get();
        return {ok, error, *stages};
    }
    // The final installer path for 4.1.0 under the data folder's updates directory.
    std::string InstallerFile() { return InstallerPath(app::DataDir() + "/updates", "4.1.0"); }
    std::string LogText() { return ReadText(app::DataDir() + "/browser.log"); }

    TempDir dir_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::string installer_;
    std::string served_;
    // These three are atomic because the server threads change them while the test thread reads
    // them.
    std::atomic<int> requests_{0};
    std::atomic<bool> slow_{false};
    std::atomic<std::uint64_t> hugeSent_{0};
    // One byte over the limit, so /huge is too large by its declared size alone.
    static constexpr std::uint64_t kHugeInstallerBytes = kMaxInstallerBytes + 1;
};

// A successful run reports Downloading first, Verifying next to last and Launching last. The
// installer receives the four switches, and browser.log gets a started line ending in CRLF.
TEST_F(InstallTest, SignedInstallerIsDownloadedVerifiedAndStartedWithTheSwitches) {
    Outcome outcome = InstallAndWait(Offered());
    EXPECT_TRUE(outcome.success) << outcome.error;
    EXPECT_EQ(outcome.stages.front(), Stage::Downloading);
    EXPECT_EQ(outcome.stages[outcome.stages.size() - 2], Stage::Verifying);
    EXPECT_EQ(outcome.stages.back(), Stage::Launching);
    EXPECT_TRUE(testing_support::WaitForFile(dir_ / "launched-with", 5s));
    EXPECT_EQ(ReadText(dir_ / "launched-with"), "/SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS\n");
    EXPECT_NE(LogText().find("Update 4.1.0 started\r\n"), std::string::npos);
}

// served_ adds a line after signing, so the downloaded bytes differ from the signed ones. The
// error is "signature", the file is removed and nothing runs.
TEST_F(InstallTest, TamperedInstallerIsDeletedAndNeverStarted) {
    served_ = installer_ + "rm -rf /\n";
    Outcome outcome = InstallAndWait(Offered());
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.error, "signature");
    EXPECT_FALSE(app::IsFile(InstallerFile()));
    EXPECT_FALSE(app::IsFile(dir_ / "launched-with"));
    EXPECT_NE(LogText().find("Update 4.1.0 failed: signature\r\n"), std::string::npos);
}

// A 404 counts as "download", and neither the final file nor its .part file remains.
TEST_F(InstallTest, MissingDownloadIsDownloadAndLeavesNoFile) {
    Outcome outcome = InstallAndWait(Offered("/missing"));
    EXPECT_EQ(outcome.error, "download");
    EXPECT_FALSE(app::IsFile(InstallerFile()));
    EXPECT_FALSE(app::IsFile(InstallerFile() + ".part"));
}

// An empty signature is refused as "unsigned" before any request reaches the server.
TEST_F(InstallTest, UnsignedOfferIsNotEvenDownloaded) {
    Info info = Offered();
    info.signature.clear();
    EXPECT_EQ(InstallAndWait(info).error, "unsigned");
    EXPECT_EQ(requests_, 0);
}

// Signed bytes the system cannot execute end in "launch", and the verified file is left on disk.
TEST_F(InstallTest, InstallerThatCannotBeStartedIsLaunch) {
    installer_ = "signed, but not a program the system can start\n";
    Outcome outcome = InstallAndWait(Offered());
    EXPECT_EQ(outcome.error, "launch");
    EXPECT_TRUE(app::IsFile(InstallerFile()));
    EXPECT_NE(LogText().find("Update 4.1.0 failed: launch\r\n"), std::string::npos);
}

// The launch hook gets an int for the verified file and launches from it. After both swaps, the
// program that runs still writes the switches rather than "swapped", while the file on disk holds
// the other script. So launching does not reopen the path.
TEST_F(InstallTest, InstallerSwappedAfterVerificationIsNeverStarted) {
    const std::string evil = "#!/bin/sh\necho swapped > '" + (dir_ / "launched-with") + "'\n";
    InstallEnvironment environment = Environment();
    environment.launch = [&](int verified) {
        // Both ways of swapping: the verified file rewritten in place, then another file
        // renamed over its path.
        testing_support::WriteText(InstallerFile(), evil);
        testing_support::WriteText(InstallerFile() + ".evil", evil);
        ::rename((InstallerFile() + ".evil").c_str(), InstallerFile().c_str());
        return LaunchDetached(verified, std::vector<std::string>(std::begin(kInstallerSwitches),
                                                                 std::end(kInstallerSwitches)));
    };
    std::promise<std::string> finished;
    Install(Offered(), [](Stage, std::uint64_t, std::uint64_t) {},
            [&](bool, const std::string& error) { finished.set_value(error); }, environment);
    auto future = finished.get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(future.get(), "");
    ASSERT_TRUE(testing_support::WaitForFile(dir_ / "launched-with", 5s));
    EXPECT_EQ(ReadText(dir_ / "launched-with"), "/SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS\n");
    EXPECT_EQ(ReadText(InstallerFile()), evil);
}

// The declared size already exceeds the limit, so nothing is stored. Progress never reports a
// byte, the server sends less than an eighth of the body, no file or .part remains, and Verifying
// never occurs.
TEST_F(InstallTest, InstallerAboveTheLimitIsRefusedWithoutFillingTheDisk) {
    static_assert(kMaxInstallerBytes == 512ull * 1024 * 1024);
    std::uint64_t mostReceived = 0;
    auto stages = std::make_shared<std::vector<Stage>>();
    std::promise<std::string> finished;
    Install(
        Offered("/huge"),
        [&](Stage stage, std::uint64_t received, std::uint64_t) {
            stages->push_back(stage);
            mostReceived = std::max(mostReceived, received);
        },
        [&](bool, const std::string& error) { finished.set_value(error); }, Environment());
    auto future = finished.get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(future.get(), "download");
    EXPECT_EQ(mostReceived, 0u);
    EXPECT_LT(hugeSent_.load(), kHugeInstallerBytes / 8);
    EXPECT_FALSE(app::IsFile(InstallerFile()));
    EXPECT_FALSE(app::IsFile(InstallerFile() + ".part"));
    EXPECT_EQ(std::count(stages->begin(), stages->end(), Stage::Verifying), 0);
}

// With no declared length, the 1 MiB limit must be enforced while reading a 4 MiB stream. Received
// bytes never pass it, and the partial file is removed.
TEST_F(InstallTest, StreamRunningPastTheLimitIsStoppedAtIt) {
    InstallEnvironment environment = Environment();
    environment.maxInstallerBytes = 1024 * 1024;
    std::uint64_t mostReceived = 0;
    std::promise<std::string> finished;
    Install(
        Offered("/stream"),
        [&](Stage, std::uint64_t received, std::uint64_t) { mostReceived = std::max(mostReceived, received); },
        [&](bool, const std::string& error) { finished.set_value(error); }, environment);
    auto future = finished.get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(future.get(), "download");
    EXPECT_LE(mostReceived, environment.maxInstallerBytes);
    EXPECT_FALSE(app::IsFile(InstallerFile()));
    EXPECT_FALSE(app::IsFile(InstallerFile() + ".part"));
}

// slow_ holds the first download for 600 ms, so the second Install overlaps it. The second fails
// with "busy" on the calling thread, and the test then waits for the first before the server
// stops.
TEST_F(InstallTest, SecondInstallWhileOneRunsIsBusyAtOnce) {
    slow_ = true;
    std::promise<void> firstDone;
    Install(Offered(), [](Stage, std::uint64_t, std::uint64_t) {},
            [&](bool, const std::string&) { firstDone.set_value(); }, Environment());
    std::string second;
    Install(Offered(), [](Stage, std::uint64_t, std::uint64_t) {},
            [&](bool, const std::string& error) { second = error; }, Environment());
    EXPECT_EQ(second, "busy");  // answered on this thread, before Install returned
    ASSERT_EQ(firstDone.get_future().wait_for(20s), std::future_status::ready);
}

}  // namespace
}  // namespace updater
