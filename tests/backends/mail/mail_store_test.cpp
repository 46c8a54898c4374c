// The local store's mail side: reading recipients, writing messages, the account file, and
// what a failed delivery leaves behind.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "backends/mail/mail_account.h"
#include "backends/mail/mime_message.h"
#include "backends/mail/vdir_mail.h"
#include "base/error.h"
#include "base/value.h"
#include "test_support.h"

namespace dossync::vdir {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool hasHeader(const std::string& message, const std::string& name) {
  std::string head = value::foldCase("\n" + message.substr(0, message.find("\r\n\r\n")));
  return contains(head, "\n" + value::foldCase(name) + ":");
}

TEST(Mailbox, OneMailboxResolvesAnythingElseDoesNot) {
  for (auto [text, want] : std::vector<std::pair<const char*, MailAddress>>{
           {"jane@example.org", {"", "jane@example.org"}},
           {"  Jane Doe <jane@example.org> ", {"Jane Doe", "jane@example.org"}},
           {"\"Doe, Jane\" <jane@example.org>", {"Doe, Jane", "jane@example.org"}},
           {"\"Say \\\"hi\\\"\" <j@example.org>", {"Say \"hi\"", "j@example.org"}},
           {"<jane@example.org>", {"", "jane@example.org"}},
           {"Zoë <zoe@example.org>", {"Zoë", "zoe@example.org"}}}) {
    EXPECT_EQ(parseMailbox(text), std::optional<MailAddress>(want)) << text;
  }
  for (const char* text :
       {"jane@example.org; bob@example.org", "jane@example.org, bob@example.org",
        "Doe, Jane <jane@example.org>", "Jane", "jane@", "@example.org", "a@b@example.org",
        "Jane <jane@example.org", "Jane jane@example.org>", "ja ne@example.org",
        "jane@example..org", ".jane@example.org", "jane@example.org\r\nBcc: x@example.org", "",
        "\"Unclosed <jane@example.org>"}) {
    EXPECT_FALSE(parseMailbox(text)) << text;
  }
  // Drafts show every address of a joined text.
  EXPECT_EQ(parseAddressList("jane@example.org; Bob <bob@example.org>"),
            (std::vector<MailAddress>{{"", "jane@example.org"}, {"Bob", "bob@example.org"}}));
}

MimeMail someMail() {
  MimeMail m;
  m.from = {"Bürö", "office@example.org"};
  m.to = {{"Jane", "jane@example.org"}};
  m.cc = {{"", "cc@example.org"}};
  m.bcc = {{"", "hidden@example.org"}};
  m.subject = "Grüße";
  m.body = "one\ntwo\r\nthree\rfour\r\n\r\n";
  return m;
}

// (No Bcc header on what is sent, the attachments as a mail reader takes them apart:
// tests/app/mail_cli_test.sh.)
TEST(Mime, WireFormatIsSevenBitCrLfAndSubjectsMakeNoHeaders) {
  MimeMail m = someMail();
  m.subject = "Plain";
  std::string text = writeMime(m);  // plain mail is one part
  EXPECT_TRUE(contains(text, "Subject: Plain\r\n"));
  EXPECT_TRUE(contains(text, "Content-Type: text/plain; charset=utf-8"));
  EXPECT_FALSE(contains(text, "multipart"));
  m.subject = "Hi\r\nBcc: evil@example.org\nX-Evil: 1";  // line breaks make no headers
  text = writeMime(m);
  EXPECT_FALSE(hasHeader(text, "Bcc") || hasHeader(text, "X-Evil")) << text;
  m = someMail();
  m.attachments.push_back({"Résumé.pdf", std::string("\0\1\2\xff", 4), ""});
  text = writeMime(m);
  for (size_t i = 0; i < text.size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(text[i]), 0x80) << "at " << i;
    ASSERT_EQ(text[i] == '\n', i > 0 && text[i - 1] == '\r') << "bare CR or LF at " << i;
  }
  EXPECT_TRUE(hasHeader(text, "Date") && hasHeader(text, "Message-Id") && hasHeader(text, "Cc"));
  EXPECT_TRUE(contains(text, "\r\n\r\none\r\ntwo\r\nthree\r\nfour\r\n\r\n"));
  EXPECT_TRUE(contains(text, "application/pdf"));
  m.bccHeader = m.unsent = true;  // what is kept (drafts, the outbox) says so
  std::string kept = writeMime(m);
  EXPECT_TRUE(contains(kept, "Bcc: hidden@example.org\r\n")) << kept;
  EXPECT_TRUE(contains(kept, "X-Unsent: 1\r\n"));
}

// (That the file is the owner's only, under any umask: tests/app/mail_cli_test.sh.)
TEST(AccountTest, RoundTripKeepsEverySetting) {
  testing::TempDir profile;
  EXPECT_FALSE(readMailAccount(profile.path()));
  MailAccount a;
  a.server = {"smtps://mail.example.org:465", "office", "s3cret", false, 20};
  a.from = "office@example.org";
  a.name = "The Office";
  writeMailAccount(profile.path(), a);
  auto b = readMailAccount(profile.path()).value();
  EXPECT_EQ(b.server.url + "|" + b.server.user + "|" + b.server.password + "|" +
                std::to_string(b.server.starttls.value_or(true)) + "|" +
                std::to_string(b.server.timeoutSeconds) + "|" + b.from + "|" + b.name,
            "smtps://mail.example.org:465|office|s3cret|0|20|office@example.org|The Office");
}

TEST(AccountTest, BadSettingsAreRefused) {
  testing::TempDir dir;
  const fs::path profile = dir.path();
  for (auto [url, from, password] : std::vector<std::array<const char*, 3>>{
           {"http://mail.example.org", "office@example.org", ""},
           {"smtp://mail.example.org", "office", ""},
           {"smtp://mail.example.org", "office@example.org", "pw"}}) {  // a password, no user
    MailAccount a;
    a.server.url = url;
    a.from = from;
    a.server.password = password;
    EXPECT_THROW(writeMailAccount(profile, a), RuntimeError) << url << " " << from;
  }
  EXPECT_FALSE(fs::exists(accountFile(profile)));

  for (const char* json :
       {"not json", "[]", R"({"from": "a@example.org"})", R"({"smtp": "smtp://x", "from": 5})",
        R"({"smtp": "smtp://x", "from": "a@example.org", "starttls": "yes"})"}) {
    std::ofstream(accountFile(profile)) << json;
    RuntimeError e = testing::thrown([&] { readMailAccount(profile); });
    EXPECT_EQ(e.number(), kTypeMismatch);
    EXPECT_TRUE(contains(e.description(), accountFile(profile).string()));
  }
}

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MailAccount a;
    a.server.url = "smtp://127.0.0.1:" + std::to_string(testing::closedPort());
    a.server.timeoutSeconds = 5;
    a.from = "office@example.org";
    writeMailAccount(dir.path(), a);
  }
  std::shared_ptr<VdirMailItem> mail() {
    auto m = std::make_shared<VdirMailItem>(dir.path(), [](const std::string&) {});
    m->setSubject("Quarterly figures");
    m->setBody("See attached.\r\n\r\n");
    m->Recipients()->Add("jane@example.org")->setType(outlook::olTo);
    return m;
  }
  RuntimeError sendFails(VdirMailItem& m) {
    RuntimeError e = testing::thrown([&] { m.Send(); });
    EXPECT_NE(e.number(), 0) << "Send did not fail";
    return e;
  }

  testing::TempDir dir;
};

TEST_F(DeliveryTest, AFailedSendIsKeptOnceInTheOutboxHoweverOftenItIsTried) {
  auto m = mail();
  EXPECT_EQ(sendFails(*m).number(), kDeliveryFailed);
  EXPECT_TRUE(contains(testing::readFile(m->outboxPath()), "Subject: Quarterly figures\r\n"));
  sendFails(*m);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() + "/outbox"), {}), 1);
}

TEST_F(DeliveryTest, AttachmentGoneBeforeSendingFailsWithoutConnecting) {
  std::string path = dir.file("figures.csv");
  std::ofstream(path) << "1,2,3\n";
  auto m = mail();
  m->Attachments()->Add(path, std::nullopt, std::nullopt, std::nullopt);
  fs::remove(path);
  std::string why = sendFails(*m).description();
  EXPECT_TRUE(contains(why, "cannot read the attachment '" + path + "'")) << why;
  EXPECT_FALSE(contains(why, "connect")) << why;
  EXPECT_TRUE(fs::exists(m->outboxPath()));
  // A draft never silently loses an attachment.
  RuntimeError e = testing::thrown([&] { m->Display(); });
  EXPECT_EQ(e.number(), kFileNotFound);
  EXPECT_FALSE(fs::exists(m->draftPath()));
}

TEST_F(DeliveryTest, EveryReasonIsTold) {
  fs::remove(accountFile(dir.path()));
  auto m = mail();
  m->Recipients()->Add("a@example.org; b@example.org");
  std::string why = sendFails(*m).description();
  EXPECT_TRUE(contains(why, "no mail account")) << why;
  EXPECT_TRUE(contains(why, "'a@example.org; b@example.org'")) << why;
  auto empty = std::make_shared<VdirMailItem>(dir.path(), [](const std::string&) {});
  EXPECT_TRUE(contains(sendFails(*empty).description(), "no recipients"));
}

TEST_F(DeliveryTest, SaveMakesADraftWithAnEntryIdAndDeleteEndsTheMail) {
  auto m = mail();
  EXPECT_EQ(m->EntryID(), "");
  m->Save();
  EXPECT_FALSE(m->EntryID().empty());
  EXPECT_EQ(m->FilePath(), m->draftPath().string());
  EXPECT_TRUE(contains(testing::readFile(m->draftPath()), "X-Unsent: 1\r\n"));
  m->Delete();
  EXPECT_FALSE(fs::exists(m->draftPath()));
  EXPECT_THROW(m->setSubject("again"), RuntimeError);
  EXPECT_THROW(m->Send(), RuntimeError);
}

TEST(Attachments, ByValueOnlyAndTheFileMustExist) {
  testing::TempDir dir;
  VdirAttachments a;
  EXPECT_THROW(a.Add(dir.file("none.txt"), std::nullopt, std::nullopt, std::nullopt), RuntimeError);
  EXPECT_THROW(a.Add(dir.path(), std::nullopt, std::nullopt, std::nullopt), RuntimeError);
  std::ofstream(dir.file("x.txt")) << "x";
  EXPECT_THROW(a.Add(dir.file("x.txt"), 5, std::nullopt, std::nullopt), RuntimeError);
  EXPECT_EQ(a.Add(dir.file("x.txt"), 1, std::nullopt, "Named.txt")->DisplayName(), "Named.txt");
  EXPECT_EQ(a.Count(), 1);
  EXPECT_THROW(a.Item(2), RuntimeError);
}

}  // namespace
}  // namespace dossync::vdir
