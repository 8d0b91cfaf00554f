// ulcsim contact: the library's contact members as a person runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/SimRunner.h"

namespace {

using ulctest::SimRun;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ContactSimTest : public ulctest::SimTestBase {
  protected:
    std::string Host(const std::string& relative) const { return device_ + "/files/" + relative; }

    // The demo store's two contacts: Ann Lee (ring tone, picture) and Bo Chen.
    const std::string ann_ = "1001", bo_ = "1002";
};

TEST_F(ContactSimTest, DemoExportsTheFirstContactBeforeTheSimpleVcard) {
    SimRun r = Sim({"demo"});
    ASSERT_EQ(r.status, 0) << r.out;
    size_t contact = r.out.find("FN:Lee, Ann"), simple = r.out.find("N:Ann Lee");
    EXPECT_NE(contact, std::string::npos) << r.out;
    EXPECT_NE(simple, std::string::npos) << r.out;
    EXPECT_LT(contact, simple) << r.out;
    EXPECT_TRUE(Has(r.out, "SOUND:<52 bytes>\nPHOTO:<33 bytes>\nEND:VCARD\n")) << r.out;
}

TEST_F(ContactSimTest, ExportShowsTheRawLinesByTheirSize) {
    SimRun r = Sim({"contact", "export", ann_, "--show"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "Wrote \\Temp\\vCard.vcf (" + Host("Temp/vCard.vcf") + ")")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nN:Lee;Ann;;Dr.\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nSOUND:<52 bytes>\nPHOTO:<33 bytes>\nEND:VCARD\n")) << r.out;
    EXPECT_FALSE(Has(r.out, "RIFF") || Has(r.out, "PNG")) << "binary dumped:\n" << r.out;

    // The file holds the media bytes themselves.
    std::string wave = File("My Documents/My Ringtones/chime.wav");
    ASSERT_EQ(wave.size(), 52u);
    std::string vcard = File("Temp/vCard.vcf");
    EXPECT_EQ(vcard.rfind("BEGIN:VCARD\r\n", 0), 0u);
    EXPECT_TRUE(Has(vcard, "\r\nSOUND:" + wave + "\r\nPHOTO:\x89PNG\r\n")) << vcard;

    // A ring tone whose bytes look like the lines after it is still measured
    // by its file, not by the first "PHOTO:" found.
    std::string tricky = "ab\r\nPHOTO:xy\r\nEND:VCARD\r\ncd";
    ulctest::WriteHostFile(Host("Temp/tricky.wav"), tricky);
    ASSERT_EQ(Sim({"contact", "ringtone", ann_, "\\Temp\\tricky.wav"}).status, 0);
    SimRun t = Sim({"contact", "export", ann_, "--show", "--out", "\\Temp\\t.vcf"});
    ASSERT_EQ(t.status, 0) << t.out;
    EXPECT_TRUE(Has(t.out, "\nSOUND:<" + std::to_string(tricky.size()) +
                               " bytes>\nPHOTO:<33 bytes>\nEND:VCARD\n"))
        << t.out;
}

TEST_F(ContactSimTest, ExportAllWritesEachContactAndCountsFailures) {
    // A ring tone whose file is gone makes that one export fail.
    std::string cy = Add({"store", "add", "contact", "FirstName=Cy", "RingTone=\\Temp\\gone.wav"});
    SimRun r = Sim({"contact", "export", "--all", "--out-dir", "\\Temp\\cards\\all"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r.out, "Exported 2 of 3 contacts to \\Temp\\cards\\all (")) << r.out;
    EXPECT_TRUE(Has(r.out, "1 failed")) << r.out;
    EXPECT_TRUE(Has(r.out, "contact " + cy + " could not be exported")) << r.out;
    EXPECT_FALSE(Has(r.out, "\r")) << "progress only on a terminal";
    EXPECT_EQ(
        File("Temp/cards/all/" + ann_ + ".vcf").rfind("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee", 0),
        0u);
    EXPECT_TRUE(Has(File("Temp/cards/all/" + bo_ + ".vcf"), "\r\nN:Chen;Bo\r\n"));
    EXPECT_FALSE(ulctest::HostFileExists(Host("Temp/cards/all/" + cy + ".vcf")));

    ulctest::WriteHostFile(Host("Temp/tone.wav"), "RIFF");
    ASSERT_EQ(Sim({"contact", "ringtone", cy, "\\Temp\\tone.wav"}).status, 0);
    SimRun again = Sim({"contact", "export", "--all"});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(Has(again.out, "Exported 3 of 3 contacts to \\Temp\\vCards (")) << again.out;
    EXPECT_TRUE(Has(File("Temp/vCards/" + cy + ".vcf"), "\r\nSOUND:RIFF\r\n"));
}

TEST_F(ContactSimTest, FieldsAreNumberedAndLabelled) {
    SimRun r = Sim({"contact", "fields", ann_});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines;
    for (size_t at = 0, eol; (eol = r.out.find('\n', at)) != std::string::npos; at = eol + 1)
        lines.push_back(r.out.substr(at, eol - at));
    ASSERT_EQ(lines.size(), 60u) << "59 fields, the notes on two lines:\n" << r.out;
    for (int i = 0; i < 59; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%2d ", i);
        EXPECT_EQ(lines[i].rfind(number, 0), 0u) << lines[i];
    }
    struct Row {
        int line;
        const char* text;
    };
    for (Row row : {Row{0, " 0 File as            Lee, Ann"},
                    Row{10, "10 Business phone     +442079460001"}, // spaces removed
                    Row{54, "54 Birthday           1980-02-15"},
                    Row{58, "58 Notes              Met at the MMS workshop."},
                    Row{59, "                      Prefers e-mail."}})
        EXPECT_EQ(lines[row.line], row.text);
}

TEST_F(ContactSimTest, PictureAndRingToneGoBothWays) {
    SimRun get = Sim({"contact", "photo", "get", ann_, "\\Temp\\face.png"});
    ASSERT_EQ(get.status, 0) << get.out;
    std::string face = File("Temp/face.png");
    EXPECT_EQ(face.size(), 33u);
    EXPECT_EQ(face.rfind("\x89PNG\r\n\x1a\n", 0), 0u);

    const std::string picture("\x89PNG\0\r\n=\xff", 9);
    ulctest::WriteHostFile(Host("Temp/new.png"), picture);
    SimRun set = Sim({"contact", "photo", "set", bo_, "\\Temp\\new.png"});
    ASSERT_EQ(set.status, 0) << set.out;
    EXPECT_TRUE(Has(set.out, "(9 bytes)")) << set.out;
    ASSERT_EQ(Sim({"contact", "photo", "get", bo_, "\\Temp\\back.png"}).status, 0);
    EXPECT_EQ(File("Temp/back.png"), picture);

    ulctest::WriteHostFile(Host("Temp/bo.wav"), "RIFFbo");
    SimRun ring = Sim({"contact", "ringtone", bo_, "\\Temp\\bo.wav"});
    ASSERT_EQ(ring.status, 0) << ring.out;
    EXPECT_TRUE(Has(Sim({"store", "show", bo_}).out, "RingTone: \\Temp\\bo.wav"));
    ASSERT_EQ(Sim({"contact", "export", bo_, "--out", "\\Temp\\bo.vcf"}).status, 0);
    EXPECT_TRUE(
        Has(File("Temp/bo.vcf"), "\r\nSOUND:RIFFbo\r\nPHOTO:" + picture + "\r\nEND:VCARD\r\n"));
}

TEST_F(ContactSimTest, ErrorsSayWhatIsWrong) {
    std::string meeting = Add({"store", "add", "appointment", "Subject=Sync"});
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    std::vector<Row> rows = {
        {{"contact"}, 2, "export, fields, photo or ringtone"},
        {{"contact", "frob"}, 2, "unknown verb 'frob'"},
        {{"contact", "export"}, 2, "contact export OID"},
        {{"contact", "export", "x1"}, 2, "'x1' is not an item number"},
        {{"contact", "export", "999"}, 1, "no contact 999 in the store"},
        {{"contact", "export", meeting}, 1, "item " + meeting + " is not a contact"},
        {{"contact", "export", ann_, "--out", "\\NoFolder\\a.vcf"},
         1,
         "no folder \\NoFolder on the device (" + Host("NoFolder") + ")"},
        {{"contact", "export", "--all", "--out", "\\Temp\\a.vcf"}, 2, "takes only --out-dir"},
        {{"contact", "export", "--all", "--out-dir", "\\Temp\\vCard.vcf\\x"}, 1, "cannot make"},
        {{"contact", "fields", "999"}, 1, "no contact 999"},
        {{"contact", "photo", "get", bo_, "\\Temp\\bo.png"},
         1,
         "contact " + bo_ + " has no picture"},
        {{"contact", "photo", "set", ann_, "\\Temp\\none.png"},
         1,
         "no file \\Temp\\none.png on the device (copy it from the host to " +
             Host("Temp/none.png") + ")"},
        {{"contact", "ringtone", ann_, "\\Temp\\none.wav"}, 1, "no file \\Temp\\none.wav"},
        {{"contact", "photo", "copy"}, 2, "contact photo get|set"},
        {{"contact", "ringtone", ann_}, 2, "CE-PATH needed"},
    };
    // \Temp\vCard.vcf is a file, so no folder can be made below it.
    ASSERT_EQ(Sim({"contact", "export", ann_}).status, 0);
    for (auto& row : rows) {
        std::string label;
        for (auto& a : row.args)
            label += a + " ";
        SCOPED_TRACE(label);
        SimRun r = Sim(row.args);
        EXPECT_EQ(r.status, row.status) << r.out;
        EXPECT_TRUE(Has(r.out, row.says)) << r.out;
    }
    EXPECT_FALSE(ulctest::HostFileExists(Host("NoFolder")));
    EXPECT_FALSE(ulctest::HostFileExists(Host("Temp/bo.png"))) << "no picture, no file";

    SimRun help = Sim({"contact", "export", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Has(help.out, "Usage: ulcsim contact export OID")) << help.out;

    ulctest::WriteHostFile(Host("pim.vol"), "not a database at all");
    SimRun broken = Sim({"contact", "export", ann_});
    EXPECT_EQ(broken.status, 1);
    EXPECT_TRUE(Has(broken.out, "not an SQLite database")) << broken.out;
}

} // namespace
