#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <nlohmann/json.hpp>

#include "app/files.h"
#include "app/folders.h"
#include "ctl/ctl.h"
#include "net/http_client.h"
#include "tests/ctl/run_ctl.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "update/updater.h"

namespace ctl {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

Result Ctl(const std::vector<std::string>& args) { return RunCtl(args); }

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

class PublishUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::UseFoldersIn(dir_);
        keys_ = dir_ / "keys";
    }

    TempDir dir_;
    std::string keys_;
};

TEST_F(PublishUpdateTest, NewKeySignedInstallerAnnouncedOverHttpsIsInstalled) {
    Result made = Ctl({"make-update-key", keys_});
    ASSERT_EQ(made.code, kSuccess) << made.err;
    const std::string privateKey = keys_ + "/" + kPrivateKeyFile;
    const std::string publicKey = keys_ + "/" + kPublicKeyFile;
    EXPECT_TRUE(S_ISREG(ModeOf(privateKey)));
    EXPECT_EQ(ModeOf(privateKey) & 07777, 0600u);
    std::optional<updater::PublicKey> builtKey = updater::PublicKeyFromHex(ReadText(publicKey));
    ASSERT_TRUE(builtKey);

    const std::string installer = "#!/bin/sh\necho \"$@\" > '" + (dir_ / "launched-with") + "'\n";
    WriteText(dir_ / "setup.bin", installer);
    Result signedInstaller = Ctl({"sign-update", dir_ / "setup.bin", "--version", "4.1.0", "--key", privateKey});
    ASSERT_EQ(signedInstaller.code, kSuccess) << signedInstaller.err;
    const std::string signature = signedInstaller.out.substr(0, signedInstaller.out.find('\n'));
    EXPECT_EQ(Ctl({"verify-update", dir_ / "setup.bin", "--version", "4.1.0", "--signature", signature,
                   "--public-key", publicKey})
                  .code,
              kSuccess);

    const std::string cert = dir_ / "cert.pem";
    ASSERT_TRUE(testing_support::WriteSelfSignedCertificate(cert, dir_ / "cert-key.pem"));
    testing_support::LocalHttpServer server(cert, dir_ / "cert-key.pem");
    server.server().Get("/Vandrel-Setup.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(installer, "application/octet-stream");
    });
    server.server().Get("/content", [&](const httplib::Request&, httplib::Response& res) {
        json reply = {{"update",
                       {{"latest_version", "4.1.0"},
                        {"download_url", server.Url("/Vandrel-Setup.bin")},
                        {"notes", "Faster tabs"},
                        {"signature", signature}}}};
        res.set_content(reply.dump(), "application/json");
    });
    ASSERT_TRUE(server.Start());

    net::Response content = net::Request("GET", server.Url("/content"), {}, "", 10000, net::TestTrust{cert});
    ASSERT_EQ(content.status, net::kStatusOk);
    std::optional<updater::Info> offer =
        updater::CheckForUpdate(json::parse(content.body)["update"], json::object(), true);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->notes, "Faster tabs");

    updater::InstallEnvironment environment = updater::InstallEnvironment::ForThisMachine();
    environment.publicKey = *builtKey;
    environment.trust.caFile = cert;
    std::promise<std::string> finished;
    updater::Install(
        *offer, [](updater::Stage, std::uint64_t, std::uint64_t) {},
        [&](bool ok, const std::string& error) { finished.set_value(ok ? "ok" : error); }, environment);
    auto outcome = finished.get_future();
    ASSERT_EQ(outcome.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(outcome.get(), "ok");
    ASSERT_TRUE(testing_support::WaitForFile(dir_ / "launched-with", 5s));
    EXPECT_EQ(ReadText(dir_ / "launched-with"), "/SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS\n");
}

TEST_F(PublishUpdateTest, InstallerSignedWithTheNewKeyIsRefusedByTheBuiltInKey) {
    ASSERT_EQ(Ctl({"make-update-key", keys_}).code, kSuccess);
    WriteText(dir_ / "setup.bin", "payload");
    Result signedInstaller =
        Ctl({"sign-update", dir_ / "setup.bin", "--version", "4.1.0", "--key", keys_ + "/" + kPrivateKeyFile});
    ASSERT_EQ(signedInstaller.code, kSuccess);
    const std::string signature = signedInstaller.out.substr(0, signedInstaller.out.find('\n'));
    EXPECT_EQ(Ctl({"verify-update", dir_ / "setup.bin", "--version", "4.1.0", "--signature", signature}).code,
              kFailure);
}

TEST_F(PublishUpdateTest, MakeUpdateKeyNeverOverwritesAKey) {
    ASSERT_EQ(Ctl({"make-update-key", keys_}).code, kSuccess);
    const std::string privateBefore = ReadText(keys_ + "/" + kPrivateKeyFile);
    const std::string publicBefore = ReadText(keys_ + "/" + kPublicKeyFile);
    Result again = Ctl({"make-update-key", keys_});
    EXPECT_EQ(again.code, kFailure);
    EXPECT_NE(again.err.find("never overwritten"), std::string::npos);
    EXPECT_EQ(ReadText(keys_ + "/" + kPrivateKeyFile), privateBefore);
    EXPECT_EQ(ReadText(keys_ + "/" + kPublicKeyFile), publicBefore);
}

TEST_F(PublishUpdateTest, MakeUpdateKeyLeavesAnExistingPublicFileAndWritesNoPrivateKey) {
    app::CreateDirectories(keys_);
    WriteText(keys_ + "/" + kPublicKeyFile, "someone else's\n");
    EXPECT_EQ(Ctl({"make-update-key", keys_}).code, kFailure);
    EXPECT_EQ(ReadText(keys_ + "/" + kPublicKeyFile), "someone else's\n");
    EXPECT_FALSE(app::IsFile(keys_ + "/" + kPrivateKeyFile));
}

TEST_F(PublishUpdateTest, MakeUpdateKeyDoesNotFollowALinkPlantedAsThePrivateKey) {
    app::CreateDirectories(keys_);
    WriteText(dir_ / "victim", "keep me");
    ASSERT_EQ(::symlink((dir_ / "victim").c_str(), (keys_ + "/" + kPrivateKeyFile).c_str()), 0);
    EXPECT_EQ(Ctl({"make-update-key", keys_}).code, kFailure);
    EXPECT_EQ(ReadText(dir_ / "victim"), "keep me");
    EXPECT_FALSE(app::IsFile(keys_ + "/" + kPublicKeyFile));
}

}  // namespace
}  // namespace ctl
