/*
 * Runs VelXMLSetting against real files in a temporary folder: it reads by path and by OS name,
 * then rewrites and reads again. The fixture writes kSettings before each test. A test that needs
 * other content overwrites the file before it builds the object, because construction reads and
 * parses it. Written values are checked in the object that set them and in a second one built from
 * the same path, as empty text differs between the two.
 */
#include "lib/VelXMLSetting.hpp"

#include <gtest/gtest.h>

#include "platform/Paths.hpp"
#include "support/TempDir.hpp"

namespace {

using Names = std::vector<std::optional<std::string>>;
using Texts = std::vector<std::string>;

// The OS entries cover near misses: no name, another case, a leading blank, the same name twice,
// and an OS inside an OS. Adding or reordering one changes the lists expected by several tests.
const char* const kSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- server settings -->
<Settings>
  <BaseUrl>http://h/</BaseUrl>
  <Empty/>
  <ChildFirst><x>1</x></ChildFirst>
  <Padded>
    value
  </Padded>
  <Toolchain>
    <OS><UrlPath>/none</UrlPath></OS>
    <OS name="windows"><UrlPath>/lower</UrlPath></OS>
    <OS name="Windows"><Deep><UrlPath>/deep</UrlPath></Deep><UrlPath>/shallow</UrlPath></OS>
    <OS name="Windows"><UrlPath>/second</UrlPath><InstallPath>C:\second</InstallPath></OS>
    <OS name="Linux"><UrlPath/><UrlPath>  </UrlPath><ZipNameFormat>z_{version}.tar.xz</ZipNameFormat></OS>
    <OS name=" Linux"><UrlPath>/blank</UrlPath></OS>
    <OS name="Self">self text<OS>inner</OS></OS>
  </Toolchain>
</Settings>
)";

class VelXMLSettingTest : public testing::Test {
protected:
    testsupport::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    std::string path = (dir / "server_setting.xml").string();
    void SetUp() override { testsupport::write_file(path, kSettings); }
};

}  // namespace

TEST_F(VelXMLSettingTest, GetValueAnswersTheFirstTextAtThePath) {
    VelXMLSetting xml(path);
    EXPECT_EQ(xml.filename, path);
    EXPECT_EQ(xml.root.tag, "Settings");
    EXPECT_EQ(xml.get_value("BaseUrl"), "http://h/");
    // An element without text gives nullopt, while a path that matches nothing throws.
    EXPECT_EQ(xml.get_value("Empty"), std::nullopt);
    EXPECT_EQ(xml.get_value("ChildFirst"), std::nullopt);
    EXPECT_EQ(xml.get_value("Padded"), "\n    value\n  ");
    EXPECT_EQ(xml.get_value("Toolchain"), "\n    ");
    EXPECT_EQ(xml.get_value("Toolchain/OS/UrlPath"), "/none");
    EXPECT_THROW(xml.get_value("Nothing"), VelXMLPathError);
    EXPECT_THROW(xml.get_value("Settings"), VelXMLPathError) << "the root is never matched";
    EXPECT_THROW(xml.get_value("baseurl"), VelXMLPathError);
}

TEST_F(VelXMLSettingTest, TagValuesFollowTheNameAndWalkOrder) {
    struct Case {
        std::string name, sub_tag, first;
        Texts all;
    };
    // Names match exactly, so "WINDOWS" finds nothing and "" does not match the OS without a name.
    // Both Windows entries are walked depth first: /deep, /shallow, then /second. Linux skips the
    // UrlPath without text but accepts the one holding two blanks. For Self the walk starts at the
    // OS element itself, hence "self text" before "inner".
    const Case cases[] = {
        {"Windows", "UrlPath", "/deep", {"/deep", "/shallow", "/second"}},
        {"Windows", "InstallPath", "C:\\second", {"C:\\second"}},
        {"windows", "UrlPath", "/lower", {"/lower"}},
        {"WINDOWS", "UrlPath", "", {}},
        {"Linux", "UrlPath", "  ", {"  "}},
        {"Linux", "ZipNameFormat", "z_{version}.tar.xz", {"z_{version}.tar.xz"}},
        {" Linux", "UrlPath", "/blank", {"/blank"}},
        {"Self", "OS", "self text", {"self text", "inner"}},
        {"Mac", "UrlPath", "", {}},
        {"", "UrlPath", "", {}},
    };
    VelXMLSetting xml(path);
    for (const auto& c : cases) {
        EXPECT_EQ(xml.get_tag_value("Toolchain/OS", c.name, c.sub_tag), c.first)
            << "'" << c.name << "' " << c.sub_tag;
        EXPECT_EQ(xml.get_all_tag_value("Toolchain/OS", c.name, c.sub_tag), c.all)
            << "'" << c.name << "' " << c.sub_tag;
    }
    // Unlike get_value, these two answer an empty result for a path that matches nothing.
    EXPECT_EQ(xml.get_tag_value("Nothing/OS", "Windows", "UrlPath"), "");
    EXPECT_EQ(xml.get_all_tag_value("Nothing/OS", "Windows", "UrlPath"), Texts{});
}

TEST_F(VelXMLSettingTest, AllTagNamesKeepEveryElementInOrder) {
    VelXMLSetting xml(path);
    // The OS without a name keeps its place as nullopt and the repeated Windows stays twice, so
    // positions line up with the elements.
    EXPECT_EQ(xml.get_all_tag_name("Toolchain/OS"),
              (Names{std::nullopt, "windows", "Windows", "Windows", "Linux", " Linux", "Self"}));
    EXPECT_EQ(xml.get_all_tag_name("Nothing"), Names{});
}

TEST_F(VelXMLSettingTest, SetValueRewritesTheWholeFile) {
    testsupport::write_file(path,
                            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- c -->\n"
                            "<S a=\"x\">\n  <BaseUrl k=\"1\">old</BaseUrl>tail\n"
                            "  <N>caf\xe9</N><E></E>\n</S>\n");
    VelXMLSetting xml(path);
    xml.set_value("BaseUrl", "http://n/?a&b<c>\"\u00e9\n");
    // The file is written from the parsed tree: the declaration, the comment before the root and
    // the final newline are gone, while attributes and tail text stay. The ISO-8859-1 byte E9
    // comes out as a numeric reference, so the result is plain ASCII and reads back without a
    // declaration.
    EXPECT_EQ(testsupport::read_file(path),
              testsupport::with_platform_line_ends(
                  "<S a=\"x\">\n  <BaseUrl k=\"1\">http://n/?a&amp;b&lt;c&gt;\"&#233;\n</BaseUrl>tail\n"
                  "  <N>caf&#233;</N><E />\n</S>"));
    EXPECT_EQ(xml.get_value("BaseUrl"), "http://n/?a&b<c>\"\u00e9\n");

    VelXMLSetting back(path);
    EXPECT_EQ(back.get_value("BaseUrl"), "http://n/?a&b<c>\"\u00e9\n");
    EXPECT_EQ(back.get_value("N"), "caf\u00e9");
    EXPECT_EQ(back.get_value("E"), std::nullopt);
}

TEST_F(VelXMLSettingTest, ValueMadeEmptyIsPresentUntilReadBack) {
    VelXMLSetting xml(path);
    xml.set_value("Toolchain/OS/UrlPath", "");
    xml.set_value("BaseUrl", 42);
    // In memory the text is present and empty. The file cannot express that, so the second object
    // below reads nullopt.
    EXPECT_EQ(xml.get_value("Toolchain/OS/UrlPath"), "");
    EXPECT_EQ(xml.get_value("BaseUrl"), "42");
    VelXMLSetting back(path);
    EXPECT_EQ(back.get_value("Toolchain/OS/UrlPath"), std::nullopt);
    EXPECT_EQ(back.get_value("BaseUrl"), "42");
    EXPECT_EQ(back.get_tag_value("Toolchain/OS", "Windows", "UrlPath"), "/deep");
    EXPECT_EQ(back.get_all_tag_name("Toolchain/OS"), xml.get_all_tag_name("Toolchain/OS"));
}

TEST_F(VelXMLSettingTest, EmptiedSubTagTextCountsForTheFirstValueOnly) {
    testsupport::write_file(path, "<S><OS name='a'><U>v</U><U>w</U></OS></S>");
    VelXMLSetting xml(path);
    xml.set_value("OS/U", "");
    // set_value changed the first U alone. get_tag_value stops there because its text is present,
    // though empty; get_all_tag_value leaves empty text out.
    EXPECT_EQ(xml.get_tag_value("OS", "a", "U"), "");
    EXPECT_EQ(xml.get_all_tag_value("OS", "a", "U"), Texts{"w"});
}

TEST_F(VelXMLSettingTest, SetValueAtAMissingPathWritesNothing) {
    VelXMLSetting xml(path);
    EXPECT_THROW(xml.set_value("Toolchain/Nothing", "x"), VelXMLPathError);
    // The failed lookup comes before any writing; a rewrite would have dropped the declaration and
    // the comment.
    EXPECT_EQ(testsupport::read_file(path), kSettings);
}

TEST_F(VelXMLSettingTest, UnreadableOrBrokenFilesFailAtConstruction) {
    const std::string missing = (dir / "nothing.xml").string();
    try {
        VelXMLSetting xml(missing);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "[Errno 2] No such file or directory: '" + missing + "'");
    }
    std::filesystem::create_directory(dir / "folder.xml");
    EXPECT_THROW(VelXMLSetting((dir / "folder.xml").string()), std::runtime_error);
    testsupport::write_file(path, "<Settings>\n  <BaseUrl>x</Base>\n</Settings>\n");
    try {
        VelXMLSetting xml(path);
        ADD_FAILURE();
    } catch (const platform::XmlParseError& e) {
        // Columns count from 0. The name in the closing tag sits at 14: two blanks, nine
        // characters of opening tag, the x, and the two characters that begin the end tag.
        EXPECT_EQ(std::string(e.what()), path + ": mismatched tag: line 2, column 14");
    }
}

// A program folder such as "Progé ж": letters of two scripts and a blank, named in UTF-8.
TEST_F(VelXMLSettingTest, FileInAFolderWithANonAsciiNameIsReadWrittenAndNamed) {
    // The strings hold UTF-8 and are converted for the file calls, since not every platform reads
    // a narrow string as UTF-8.
    const std::string folder = platform::path_utf8(dir.path()) + "/Prog\xc3\xa9 \xd0\xb6";
    std::filesystem::create_directory(platform::utf8_path(folder));
    const std::string file = folder + "/server_setting.xml";
    testsupport::write_file(platform::utf8_path(file), kSettings);
    {
        VelXMLSetting xml(file);
        EXPECT_EQ(xml.get_value("BaseUrl"), "http://h/");
        xml.set_value("BaseUrl", "http://n/");
    }
    EXPECT_EQ(VelXMLSetting(file).get_value("BaseUrl"), "http://n/");
    const std::string missing = folder + "/nothing.xml";
    try {
        VelXMLSetting xml(missing);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "[Errno 2] No such file or directory: '" + missing + "'");
    }
}
