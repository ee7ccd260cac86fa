// Queues made from the printer descriptions Debian ships (the sample driver's
// models, cups-filters' own), compared with what lpoptions -l and the jobs'
// attributes say.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/Printers.h"
#include "printsys/cups/cups_backend.h"
#include "printsys/cups/cups_driver.h"
#include "printsys/cups/dest_options.h"
#include "printsys/cups/libcups.h"
#include "printsys/cups/queue_attributes.h"
#include "printsys/text.h"
#include "tests/cups/cups_server.h"
#include "tests/cups/private_backend.h"

using namespace printsys;
using namespace printsys::cups;
using testsupport::CupsServer;
using testsupport::RunProgram;

namespace {

namespace fs = std::filesystem;

const std::string kTrayPpd = std::string(ZM_CUPS_FIXTURES) + "/tray.ppd";
const std::string kFilters = "/usr/share/ppd/cupsfilters/";

// A model of the sample driver as a description file, made once with ppdc.
std::string sample(const std::string& Model) {
  static std::string dir;
  if (dir.empty()) {
    dir = CupsServer::Get().Dir() + "/sample";
    std::string out;
    if (RunProgram({"ppdc", "-d", dir, "/usr/share/cups/drv/sample.drv"}, &out) != 0)
      ADD_FAILURE() << "ppdc failed: " << out;
  }
  return dir + "/" + Model + ".ppd";
}

// "sample:dymo" for a sample driver model, else a path.
std::string ppdPath(const std::string& Source) {
  return Source.rfind("sample:", 0) == 0 ? sample(Source.substr(7)) : Source;
}

std::string readFile(const std::string& Path) {
  std::ifstream in(Path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The choices of one option as lpoptions -l lists them, the default's mark removed.
std::vector<std::string> lpoptionsChoices(const std::string& Queue, const std::string& Option) {
  std::string out;
  RunProgram({"lpoptions", "-p", Queue, "-l"}, &out);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(Option + "/", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::vector<std::string> choices;
    for (std::string w; words >> w;) {
      if (w[0] == '*') w.erase(0, 1);
      if (w.rfind("Custom.", 0) != 0) choices.push_back(w);
    }
    return choices;
  }
  return {};
}

// What the description file says of one choice: its text and, for a size,
// its margins (left, top, right, bottom) in points.
struct Described {
  std::string text;
  double margins[4] = {-1, -1, -1, -1};
};

std::map<std::string, Described> described(const std::string& Ppd, const std::string& Keyword) {
  std::map<std::string, Described> out;
  std::map<std::string, std::pair<double, double>> dims;
  std::map<std::string, std::vector<double>> areas;
  std::istringstream lines(readFile(Ppd));
  for (std::string line; std::getline(lines, line);) {
    auto take = [&](const std::string& key, std::string& name, std::string& text,
                    std::string& value) {
      if (line.rfind("*" + key + " ", 0) != 0) return false;
      const auto colon = line.find(':');
      std::string head = line.substr(key.size() + 2, colon - key.size() - 2);
      const auto slash = head.find('/');
      name = head.substr(0, slash);
      text = slash == std::string::npos ? name : head.substr(slash + 1);
      value = line.substr(colon + 1);
      return true;
    };
    std::string name, text, value;
    double a, b, c, d;
    if (take(Keyword, name, text, value) && !out.count(name)) out[name].text = text;
    if (Keyword == "PageSize" && take("PaperDimension", name, text, value) &&
        std::sscanf(value.c_str(), " \"%lf %lf", &a, &b) == 2)
      dims[name] = {a, b};
    if (Keyword == "PageSize" && take("ImageableArea", name, text, value) &&
        std::sscanf(value.c_str(), " \"%lf %lf %lf %lf", &a, &b, &c, &d) == 4)
      areas[name] = {a, b, c, d};
  }
  for (auto& [name, d] : out)
    if (dims.count(name) && areas.count(name)) {
      const auto [w, l] = dims[name];
      const auto& ar = areas[name];
      d.margins[0] = ar[0];
      d.margins[1] = l - ar[3];
      d.margins[2] = w - ar[2];
      d.margins[3] = ar[1];
    }
  return out;
}

// Latin-1 text of a description as UTF-8, as the component gives it.
std::string latin1(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::shared_ptr<const CupsDriver> driverOf(const std::string& Queue) {
  return std::dynamic_pointer_cast<const CupsDriver>(
      testsupport::PrivateCupsBackend()->OpenDriver(Utf8ToUtf16(Queue)));
}

// A queue made from a description for one test, removed afterwards with the
// user's lpoptions.
struct Queue {
  std::string name, ppd, output;
  Queue(std::string Name, std::string Ppd, std::vector<std::string> Options = {})
      : name(std::move(Name)), ppd(ppdPath(Ppd)) {
    output = CupsServer::Get().AddDescribedQueue(name, ppd);
    if (!Options.empty()) {
      std::vector<std::string> argv{"lpadmin", "-p", name};
      for (const auto& o : Options) argv.insert(argv.end(), {"-o", o});
      EXPECT_EQ(RunProgram(argv), 0);
    }
  }
  ~Queue() {
    fs::remove(std::string(std::getenv("HOME")) + "/.cups/lpoptions");
    CupsServer::Get().DeleteQueue(name);
  }
  void lpoptions(const std::vector<std::string>& Options) const {
    std::vector<std::string> argv{"lpoptions", "-p", name};
    for (const auto& o : Options) argv.insert(argv.end(), {"-o", o});
    ASSERT_EQ(RunProgram(argv), 0);
  }
  // One line of the tool's show for the queue ("PaperName"); Out gets all it said.
  std::string show(const std::string& Field, std::string* Out = nullptr) const {
    std::string out;
    EXPECT_EQ(RunProgram({ZM_TOOL, "show", "--printer", name}, &out), 0) << out;
    if (Out) *Out = out;
    const auto at = out.find("\n" + Field + ": ");
    if (at == std::string::npos) return "";
    const auto start = at + Field.size() + 3;
    return out.substr(start, out.find('\n', start) - start);
  }
  // Prints a line with the tool (Extra: more arguments) and gives the job's
  // attributes as the server holds them.
  std::map<std::string, std::string> print(const std::vector<std::string>& Extra = {}) const {
    const std::string file = CupsServer::Get().Dir() + "/" + name + ".txt";
    std::ofstream(file) << "a line for " << name << "\n";
    std::vector<std::string> argv{ZM_TOOL, "print", file, "--printer", name};
    argv.insert(argv.end(), Extra.begin(), Extra.end());
    std::string out;
    EXPECT_EQ(RunProgram(argv, &out), 0) << out;
    auto jobs = CupsServer::Get().QueueJobs(name);
    return jobs.empty() ? std::map<std::string, std::string>() : jobs.back();
  }
  // The PostScript the queue wrote once it holds Marker and is complete.
  std::string waitForOutput(const std::string& Marker) const {
    for (int i = 0; i < 300; ++i) {
      std::string text = readFile(output);
      if (text.find(Marker) != std::string::npos && text.find("%%EOF") != std::string::npos)
        return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return readFile(output);
  }
};

struct DescriptionCase {
  const char* label;
  const char* queue;
  std::string ppd;
};

void PrintTo(const DescriptionCase& C, std::ostream* Os) { *Os << C.label; }

class EveryChoice : public testing::TestWithParam<DescriptionCase> {};

// Every size and tray lpoptions -l lists is a paper or bin of the component,
// each once, named by the description's own text; every paper keeps the
// description's margins within 0.3 pt.
TEST_P(EveryChoice, PapersAndBinsAsTheDescriptionHasThem) {
  const Queue q(GetParam().queue, GetParam().ppd);
  auto d = driverOf(q.name);
  ASSERT_TRUE(d);
  const auto sizes = described(q.ppd, "PageSize");
  const auto choices = lpoptionsChoices(q.name, "PageSize");
  ASSERT_FALSE(choices.empty());
  const DriverCaps& caps = d->Capabilities();
  ASSERT_EQ(caps.papers.size(), caps.ipp.papers.size());
  for (const auto& choice : choices) {
    const auto& named = caps.ipp.papers;
    const auto n = std::count_if(named.begin(), named.end(),
                                 [&](const ipp::PaperKeywords& p) { return p.choice == choice; });
    ASSERT_EQ(n, 1) << choice;
    const DriverPaper& p =
        caps.papers[std::find_if(named.begin(), named.end(),
                                 [&](const ipp::PaperKeywords& p) { return p.choice == choice; }) -
                    named.begin()];
    ASSERT_TRUE(sizes.count(choice)) << choice;
    const Described& want = sizes.at(choice);
    EXPECT_EQ(Utf16ToUtf8(p.info.name), latin1(want.text)) << choice;
    ASSERT_GE(want.margins[0], 0) << choice;
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(p.margins[i], want.margins[i] * 254 / 72, 0.3 * 254 / 72 + 0.5)
          << choice << " margin " << i;
  }
  EXPECT_EQ(caps.papers.size(), choices.size());
  const auto slots = described(q.ppd, "InputSlot");
  const auto trays = lpoptionsChoices(q.name, "InputSlot");
  EXPECT_EQ(caps.bins.size(), trays.size());
  ASSERT_EQ(caps.bins.size(), caps.ipp.bins.size());
  for (const auto& tray : trays) {
    const auto& named = caps.ipp.bins;
    const auto n = std::count_if(named.begin(), named.end(),
                                 [&](const ipp::BinKeywords& b) { return b.choice == tray; });
    EXPECT_EQ(n, 1) << tray;
    for (std::size_t i = 0; i < named.size(); ++i)
      if (named[i].choice == tray) {
        EXPECT_EQ(Utf16ToUtf8(caps.bins[i].name), latin1(slots.at(tray).text));
      }
  }
  std::vector<WORD> numbers;
  for (const auto& b : d->Bins()) numbers.push_back(b.number);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end()) << "a bin twice";
}

INSTANTIATE_TEST_SUITE_P(
    Debian, EveryChoice,
    testing::Values(DescriptionCase{"Dymo", "Dymo", "sample:dymo"},
                    DescriptionCase{"Epson24", "Epson24", "sample:epson24"},
                    DescriptionCase{"LaserJet", "LaserJet", "sample:laserjet"},
                    DescriptionCase{"DeskJet", "DeskJet", "sample:deskjet"},
                    DescriptionCase{"ColorLaserJet", "CM3530",
                                    kFilters + "HP-Color_LaserJet_CM3530_MFP-PDF.ppd"},
                    DescriptionCase{"PclXlMono", "PxlMono", kFilters + "pxlmono.ppd"}),
    [](const testing::TestParamInfo<DescriptionCase>& i) { return std::string(i.param.label); });

struct DefaultCase {
  const char* label;
  const char* queue;
  std::string ppd;
  std::vector<std::string> lpadmin;  // the queue's own default
  const char* paperName;             // as the component shows it
  const char* pageSize;              // as the job carries it
};

void PrintTo(const DefaultCase& C, std::ostream* Os) { *Os << C.label; }

class QueueDefault : public testing::TestWithParam<DefaultCase> {};

// The queue's default paper is the component's too, also when it has no
// standard name, and the job names it as lp would.
TEST_P(QueueDefault, IsListedShownAndPrinted) {
  const auto& k = GetParam();
  const Queue q(k.queue, k.ppd, k.lpadmin);
  EXPECT_EQ(q.show("PaperName"), k.paperName);
  auto d = driverOf(q.name);
  ASSERT_TRUE(d);
  std::string keyword;
  for (const auto& p : d->Capabilities().ipp.papers)
    if (p.choice == k.pageSize) keyword = p.media;
  const auto job = q.print();
  EXPECT_EQ(job.count("PageSize") ? job.at("PageSize") : "", k.pageSize);
  EXPECT_EQ(job.count("media") ? job.at("media") : "", keyword);
}

INSTANTIATE_TEST_SUITE_P(
    Debian, QueueDefault,
    testing::Values(DefaultCase{"FanFold",
                                "Epson24",
                                "sample:epson24",
                                {"PageSize=FanFoldUS"},
                                "US Fanfold",
                                "FanFoldUS"},
                    DefaultCase{"Label", "Dymo", "sample:dymo", {}, "Address", "w81h252"},
                    DefaultCase{"JisB5",
                                "CM3530",
                                kFilters + "HP-Color_LaserJet_CM3530_MFP-PDF.ppd",
                                {"PageSize=B5"},
                                "JIS B5",
                                "B5"}),
    [](const testing::TestParamInfo<DefaultCase>& i) { return std::string(i.param.label); });

// A size the user's lpoptions name as the description does is honoured;
// one that names nothing is said on stderr and leaves the queue's default,
// not the first paper listed.
TEST(LpoptionsPaper, DescriptionNamesAndNamesOfNothing) {
  const Queue q("PxlMono", kFilters + "pxlmono.ppd");
  q.lpoptions({"PageSize=EnvISOB5"});
  EXPECT_EQ(q.show("PaperName"), "Envelope B5");
  q.lpoptions({"PageSize=NoSuchSize"});
  std::string out;
  EXPECT_EQ(q.show("PaperName", &out), "US Letter");
  EXPECT_NE(out.find("PageSize=NoSuchSize of PxlMono names no paper"), std::string::npos) << out;
  EXPECT_EQ(q.show("Papers").rfind("37 Envelope Monarch", 0), 0u);
}

// A default the server holds for a choice of the description (here
// PageSize-default) is the queue's default, but does not win over a paper
// the component chose.
TEST(ServerChoiceDefault, LosesToTheComponentsPaper) {
  const Queue q("TrayPPD", kTrayPpd, {"PageSize-default=A5"});
  EXPECT_EQ(q.show("PaperName"), "A5");
  const std::string settings = CupsServer::Get().Dir() + "/tray-letter.zms";
  std::string out;
  ASSERT_EQ(RunProgram({ZM_TOOL, "set", "--printer", q.name, "--settings", settings,
                        "papername=US Letter"},
                       &out),
            0)
      << out;
  auto job = q.print({"--settings", settings});
  EXPECT_EQ(job["media"], "na_letter_8.5x11in");
  EXPECT_EQ(job["PageSize"], "Letter");
  // The page the printer gets is Letter's 612 x 792 points, not A5's.
  const std::string ps = q.waitForOutput("%%PageBoundingBox:");
  EXPECT_NE(ps.find("%%PageBoundingBox: 0 0 612 792"), std::string::npos) << ps.substr(0, 1500);
}

// The same for a user form on a queue that takes custom sizes: the job
// names the size as the description's custom PageSize.
TEST(ServerChoiceDefault, LosesToAUserForm) {
  std::string ppd = readFile(kTrayPpd);
  ppd.insert(ppd.find("*OpenUI *PageSize"), R"(*VariablePaperSize: True
*MaxMediaWidth: "612"
*MaxMediaHeight: "1008"
*HWMargins: 18 18 18 18
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice"
*ParamCustomPageSize Width: 1 points 36 612
*ParamCustomPageSize Height: 2 points 36 1008
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 3
)");
  const std::string path = CupsServer::Get().Dir() + "/tray-custom.ppd";
  std::ofstream(path) << ppd;
  const Queue q("TrayCustom", path, {"PageSize-default=A5"});
  std::string out;
  ASSERT_EQ(RunProgram({ZM_TOOL, "form", "add", "Slip", "1500", "2000", "--printer", q.name}, &out),
            0)
      << out;
  const std::string settings = CupsServer::Get().Dir() + "/tray-slip.zms";
  ASSERT_EQ(
      RunProgram({ZM_TOOL, "set", "--printer", q.name, "--settings", settings, "papername=Slip"},
                 &out),
      0)
      << out;
  auto job = q.print({"--settings", settings});
  RunProgram({ZM_TOOL, "form", "delete", "Slip", "--printer", q.name});
  EXPECT_EQ(job["PageSize"], "Custom.150x200mm");
  // 150 by 200 mm in points.
  const std::string ps = q.waitForOutput("%%PageBoundingBox:");
  EXPECT_NE(ps.find("%%PageBoundingBox: 0 0 425 566"), std::string::npos) << ps.substr(0, 1500);
}

// The user's lpoptions orientation is where a fresh component starts, in
// either spelling, and the job carries it.
TEST(LpoptionsOrientation, FreshComponentStartsFromIt) {
  for (const char* option : {"orientation-requested=4", "landscape"}) {
    const Queue q("TrayPPD", kTrayPpd);
    q.lpoptions({option});
    EXPECT_EQ(q.show("Orientation"), "poLandscape") << option;
    EXPECT_EQ(q.print()["orientation-requested"], "landscape") << option;
  }
}

struct ManagedCase {
  const char* label;
  std::vector<std::string> lpoptions;
};

void PrintTo(const ManagedCase& C, std::ostream* Os) { *Os << C.label; }

class ManagedLpoptions : public testing::TestWithParam<ManagedCase> {};

// lpoptions for what the component manages (colour, resolution), in IPP
// names or the description's, are its starting settings: show and the
// metrics tell them, and the job carries the component's values in both
// names, the lpoptions not passed through beside them.
TEST_P(ManagedLpoptions, AreTheStartingSettings) {
  const Queue q("DeskJet", "sample:deskjet");
  EXPECT_EQ(q.show("Color"), "2");
  EXPECT_EQ(q.show("YResolution"), "300");
  q.lpoptions(GetParam().lpoptions);
  EXPECT_EQ(q.show("Color"), "1");
  EXPECT_EQ(q.show("YResolution"), "600");
  EXPECT_EQ(q.show("PaperWidth"), "5100");  // US Letter at 600 dpi
  auto job = q.print();
  EXPECT_EQ(job["print-color-mode"], "monochrome");
  EXPECT_EQ(job["ColorModel"], "Gray");
  EXPECT_EQ(job["printer-resolution"], "600dpi");
  EXPECT_EQ(job["Resolution"], "600dpi");
  // What the component chose wins over the lpoptions.
  const std::string settings = CupsServer::Get().Dir() + "/deskjet-color.zms";
  std::string out;
  ASSERT_EQ(
      RunProgram({ZM_TOOL, "set", "--printer", q.name, "--settings", settings, "color=2"}, &out), 0)
      << out;
  job = q.print({"--settings", settings});
  EXPECT_EQ(job["print-color-mode"], "color");
  EXPECT_EQ(job["ColorModel"], "CMYK");
}

INSTANTIATE_TEST_SUITE_P(
    Debian, ManagedLpoptions,
    testing::Values(ManagedCase{"DescriptionNames", {"ColorModel=Gray", "Resolution=600dpi"}},
                    ManagedCase{"IppNames",
                                {"print-color-mode=monochrome", "printer-resolution=600dpi"}}),
    [](const testing::TestParamInfo<ManagedCase>& i) { return std::string(i.param.label); });

}  // namespace

namespace {

// Every resolution of the description is listed; one chosen with the tool
// sets the metrics and reaches the job in both names.
TEST(QueueResolution, ListedChosenAndPrinted) {
  const Queue q("Epson24", "sample:epson24");
  EXPECT_EQ(q.show("Resolutions"), "120x60, 60x60, 180x180, 360x180, 360x360");
  EXPECT_EQ(q.show("YResolution"), "120");
  const std::string settings = CupsServer::Get().Dir() + "/epson-360.zms";
  std::string out;
  ASSERT_EQ(RunProgram(
                {ZM_TOOL, "set", "--printer", q.name, "--settings", settings, "resolution=360x180"},
                &out),
            0)
      << out;
  EXPECT_NE(out.find("YResolution: 360\nXResolution: 180\nPaperWidth: 3060\nPaperHeight: 1980"),
            std::string::npos)
      << out;  // US Letter, 8.5 by 11 inches
  auto job = q.print({"--settings", settings});
  EXPECT_EQ(job["printer-resolution"], "360x180dpi");
  EXPECT_EQ(job["Resolution"], "360x180dpi");
}

}  // namespace

namespace {

// The description's texts come in the user's language where it has them,
// else in its own.
TEST(QueueWords, InTheUsersLanguage) {
  const Queue q("TrayDE", std::string(ZM_CUPS_FIXTURES) + "/tray-de.ppd");
  auto shown = [&](const char* Lang) {
    std::string out;
    EXPECT_EQ(RunProgram({"env", "-u", "LC_ALL", "-u", "LC_MESSAGES", std::string("LANG=") + Lang,
                          ZM_TOOL, "show", "--printer", q.name},
                         &out),
              0)
        << out;
    return out;
  };
  std::string out = shown("de_DE.UTF-8");
  EXPECT_NE(out.find("\nPaperList: DIN A5, DIN A4, US-Brief\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nBinList: Automatisch, Oberes Fach, Unteres Fach, Einzelblattzuführung\n"),
            std::string::npos)
      << out;
  out = shown("C.UTF-8");
  EXPECT_NE(out.find("\nPaperList: A5, A4, US Letter\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nBinList: Automatic, Top Tray, Bottom Tray, Manual Feed\n"),
            std::string::npos)
      << out;
}

// A borderless size is a paper of its own: the job asks for it by the
// description's name, without margins; its bordered twin keeps them.
TEST(QueueBorderless, PrintedAsItsOwnPaper) {
  const Queue q("CM3530", kFilters + "HP-Color_LaserJet_CM3530_MFP-PDF.ppd");
  struct {
    const char* paper;
    const char* pageSize;
    bool margins;
  } cases[] = {{"A4 (Borderless)", "A4.Fullbleed", false}, {"A4", "A4", true}};
  for (const auto& k : cases) {
    const std::string settings = CupsServer::Get().Dir() + "/cm3530.zms";
    std::string out;
    ASSERT_EQ(RunProgram({ZM_TOOL, "set", "--printer", q.name, "--settings", settings,
                          std::string("papername=") + k.paper},
                         &out),
              0)
        << out;
    EXPECT_EQ(out.find("\nLeftOffset: 0\n") == std::string::npos, k.margins) << out;
    auto job = q.print({"--settings", settings});
    EXPECT_EQ(job["PageSize"], k.pageSize);
    EXPECT_EQ(job["media"], "iso_a4_210x297mm");
    EXPECT_EQ(job["media-col"].find("media-left-margin=0") == std::string::npos, k.margins)
        << job["media-col"];
  }
}

// The queue's default tray is where the component starts, and it is left
// to the queue (no tray in the job, as with lp); a tray chosen otherwise goes
// with the job in both names.
TEST(QueueTray, DefaultLeftToTheQueueOtherSent) {
  const Queue q("TrayPPD", kTrayPpd, {"InputSlot=Lower"});
  EXPECT_EQ(q.show("BinName"), "Bottom Tray");
  auto job = q.print();
  EXPECT_EQ(job.count("InputSlot"), 0u) << job["InputSlot"];
  EXPECT_EQ(job.count("media-source"), 0u) << job["media-source"];
  std::string ps = q.waitForOutput("%%BeginFeature: *InputSlot");
  EXPECT_NE(ps.find("%%BeginFeature: *InputSlot Lower"), std::string::npos) << ps.substr(0, 2000);
  fs::remove(q.output);
  const std::string settings = CupsServer::Get().Dir() + "/tray-top.zms";
  std::string out;
  ASSERT_EQ(
      RunProgram({ZM_TOOL, "set", "--printer", q.name, "--settings", settings, "binname=Top Tray"},
                 &out),
      0)
      << out;
  job = q.print({"--settings", settings});
  EXPECT_EQ(job["InputSlot"], "Upper");
  EXPECT_EQ(job["media-source"], "top");
  ps = q.waitForOutput("%%BeginFeature: *InputSlot");
  EXPECT_NE(ps.find("%%BeginFeature: *InputSlot Upper"), std::string::npos) << ps.substr(0, 2000);
}

// A default tray the server holds (InputSlot-default) is where the
// component starts; the description's default chosen instead still goes.
TEST(QueueTray, ChosenTrayWinsOverAServerDefault) {
  const Queue q("TrayPPD", kTrayPpd, {"InputSlot-default=Upper"});
  EXPECT_EQ(q.show("BinName"), "Top Tray");
  const std::string settings = CupsServer::Get().Dir() + "/tray-auto.zms";
  std::string out;
  ASSERT_EQ(
      RunProgram({ZM_TOOL, "set", "--printer", q.name, "--settings", settings, "binname=Automatic"},
                 &out),
      0)
      << out;
  auto job = q.print({"--settings", settings});
  EXPECT_EQ(job["InputSlot"], "Auto");
  const std::string ps = q.waitForOutput("%%BeginFeature: *InputSlot");
  EXPECT_NE(ps.find("%%BeginFeature: *InputSlot Auto"), std::string::npos) << ps.substr(0, 2000);
}

// Copies start uncollated, so the printer makes them; collation chosen for
// them is asked for.
TEST(QueueCopies, UncollatedUnlessChosen) {
  const Queue q("TrayPPD", kTrayPpd);
  const std::string settings = CupsServer::Get().Dir() + "/tray-copies.zms";
  for (const char* collate : {"", "collate=1"}) {
    std::vector<std::string> argv{ZM_TOOL,      "set",    "--printer", q.name,
                                  "--settings", settings, "copies=3"};
    if (*collate) argv.push_back(collate);
    std::string out;
    ASSERT_EQ(RunProgram(argv, &out), 0) << out;
    EXPECT_NE(out.find(*collate ? "\nCollate: 1\n" : "\nCollate: 0\n"), std::string::npos) << out;
    auto job = q.print({"--settings", settings});
    EXPECT_EQ(job["copies"], "3");
    EXPECT_EQ(job["multiple-document-handling"], *collate ? "separate-documents-collated-copies"
                                                          : "separate-documents-uncollated-copies");
  }
}

}  // namespace

namespace {

// The description's features and page size in a job's PostScript, in order.
std::vector<std::string> features(const std::string& Ps) {
  std::vector<std::string> out;
  std::istringstream lines(Ps);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("%%BeginFeature:", 0) == 0 || line.rfind("%%PageBoundingBox:", 0) == 0)
      if (out.empty() || out.back() != line) out.push_back(line);
  return out;
}

// Everything a queue's description holds, one item a line.
std::string everything(const QueueDescription& Q) {
  std::ostringstream s;
  const DriverCaps& c = Q.caps;
  s << "name " << Utf16ToUtf8(c.name) << " fields " << c.fields << " resolution " << c.resolutionX
    << "x" << c.resolutionY << " bits " << c.bitsPerPixel << " planes " << c.planes << " copies "
    << c.maxCopies << "\ncustom " << c.customSizes << " " << c.customMin[0] << "x" << c.customMin[1]
    << " to " << c.customMax[0] << "x" << c.customMax[1] << " margins " << c.customMargins[0] << " "
    << c.customMargins[1] << " " << c.customMargins[2] << " " << c.customMargins[3] << "\ndefaults "
    << c.defaults.orientation << " " << c.defaults.paper << " " << c.defaults.bin << " "
    << c.defaults.color << " " << c.defaults.duplex << " " << c.defaults.copies << " "
    << c.defaults.collate << "\n";
  for (std::size_t i = 0; i < c.papers.size(); ++i) {
    const auto& p = c.papers[i];
    s << "paper " << p.info.number << " '" << Utf16ToUtf8(p.info.name) << "' " << p.info.width
      << "x" << p.info.height << " margins " << p.margins[0] << " " << p.margins[1] << " "
      << p.margins[2] << " " << p.margins[3];
    if (i < c.ipp.papers.size()) {
      const auto& k = c.ipp.papers[i];
      s << " keywords " << k.number << " " << k.media << " " << k.choice << " " << k.borderless;
    }
    if (i < Q.extras.sizes.size())
      s << " size " << Q.extras.sizes[i][0] << "x" << Q.extras.sizes[i][1];
    s << "\n";
  }
  for (std::size_t i = 0; i < c.bins.size(); ++i) {
    s << "bin " << c.bins[i].number << " '" << Utf16ToUtf8(c.bins[i].name) << "'";
    if (i < c.ipp.bins.size())
      s << " keywords " << c.ipp.bins[i].number << " " << c.ipp.bins[i].source << " "
        << c.ipp.bins[i].choice;
    s << "\n";
  }
  for (const auto& [x, y] : c.resolutions) s << "resolution " << x << "x" << y << "\n";
  for (const auto& r : c.ipp.resolutions)
    s << "resolution keywords " << r.x << "x" << r.y << " " << r.choice << "\n";
  s << "queue bin " << c.ipp.queueBin << " source named " << c.ipp.sourceNamed << " described "
    << c.ipp.describedSizes << " " << c.ipp.describedDuplex << " colour models '"
    << c.ipp.grayChoice << "' '" << c.ipp.colorChoice << "'\n";
  for (const auto& [name, number] : Q.extras.sizeAliases)
    s << "alias " << name << " " << number << "\n";
  return s.str();
}

// Every printer description Debian ships that the tests make queues from.
std::vector<std::string> everyDescription() {
  std::vector<std::string> ppds{kTrayPpd};
  for (const auto& dir : {fs::path(sample("generic")).parent_path(), fs::path(kFilters)})
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".ppd") ppds.push_back(e.path());
  std::sort(ppds.begin(), ppds.end());
  return ppds;
}

// A queue's attributes read whole from one answer describe it as libcups'
// destination information does, on every queue made from a description
// Debian ships and on the queues over the IPP Everywhere printer.
TEST(QueueReadings, AgreeOnEveryDescription) {
  const std::vector<std::string> ppds = everyDescription();
  auto compare = [](const std::string& Queue, const std::string& What) {
    LibCups& api = *RealLibCups();
    http_t* http = api.Connect(5000, 30);
    ASSERT_NE(http, nullptr);
    const auto byLibcups = FetchQueue(api, http, Queue, Reading::DestInfo);
    const auto whole = FetchQueue(api, http, Queue, Reading::WholeAnswer);
    api.Close(http);
    ASSERT_TRUE(byLibcups) << What;
    ASSERT_TRUE(whole) << What;
    EXPECT_EQ(everything(*whole), everything(*byLibcups)) << What;
  };
  for (const char* queue : testsupport::kQueues) compare(queue, queue);
  for (const auto& ppd : ppds) {
    const Queue q("Readings", ppd);
    compare(q.name, ppd);
  }
}

// The options of a destination made from the answer the capabilities come
// from and the lpoptions files are those libcups gives it (cupsGetNamedDest),
// for the queue and for an instance of it, on every queue made from a
// description Debian ships, with server defaults of every kind and lpoptions
// lines in both files that match, almost match or come second. The server's
// defaults that the capabilities themselves read are left to them, so the
// lists are compared without those; the starting settings and the job's
// options that either list gives are compared whole.
TEST(QueueReadings, DestinationOptionsAsLibcupsGivesThem) {
  const std::string system = std::string(std::getenv("CUPS_SERVERROOT")) + "/lpoptions";
  const std::string user = std::string(std::getenv("HOME")) + "/.cups/lpoptions";
  fs::create_directories(fs::path(user).parent_path());
  struct Removed {
    std::string a, b;
    ~Removed() {
      fs::remove(a);
      fs::remove(b);
    }
  } removed{system, user};
  auto lines = [](const std::string& Queue) {
    return "# written by the test\n"
           "Default " +
           Queue +
           "/Draft number-up=2 media=Letter  # a comment\n"
           "Dest " +
           Queue +
           " copies=2 page-label=\"a b \\\"c\\\"\" job-sheets=none,none\n"
           "dest " +
           Queue +
           " job-priority=7\n"  // only the first line for a name counts
           "Dest " +
           Queue +
           "x/Draft number-up=4\n"
           "Dest " +
           Queue +
           "/Draf sides=two-sided-long-edge\n"
           "Printer " +
           Queue + " orientation-requested=4\n";
  };
  auto compare = [&](const std::string& Queue, const std::string& What) {
    std::ofstream(system) << lines(Queue);
    // Upper case: libcups matches names without regard to case.
    std::string upper = Queue;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::ofstream(user) << "Dest " << upper << " print-quality=5 copies=3\n"
                        << "Dest " << Queue << "/draft collate=false\n";
    LibCups& api = *RealLibCups();
    http_t* http = api.Connect(5000, 30);
    ASSERT_NE(http, nullptr);
    const auto whole = FetchQueue(api, http, Queue, Reading::WholeAnswer);
    ASSERT_TRUE(whole && whole->extras.serverOptions) << What;
    for (const char* instance : {"", "Draft"}) {
      cups_dest_t* d = cupsGetNamedDest(http, Queue.c_str(), *instance ? instance : nullptr);
      ASSERT_NE(d, nullptr) << What;
      Options byLibcups;
      for (int i = 0; i < d->num_options; ++i)
        byLibcups.emplace_back(d->options[i].name, d->options[i].value);
      cupsFreeDests(1, d);
      const Options ours = WithLpoptions(*whole->extras.serverOptions, Queue, instance);
      auto startsWith = [&](const Options& O) {
        QueueDescription q = *whole;
        const Options passed = ApplyDestOptions(q, O);
        std::ostringstream s;
        s << everything(q);
        for (const auto& [n, v] : passed) s << "job option " << n << "=" << v << "\n";
        return s.str();
      };
      EXPECT_EQ(startsWith(ours), startsWith(byLibcups)) << What << " " << instance;
      auto withoutCapsDefaults = [](Options O) {
        static const std::set<std::string> kRead = {"media",
                                                    "media-col",
                                                    "media-source",
                                                    "multiple-document-handling",
                                                    "print-color-mode",
                                                    "printer-resolution",
                                                    "sides"};
        std::erase_if(O, [](const auto& o) { return kRead.count(o.first) > 0; });
        return O;
      };
      EXPECT_EQ(withoutCapsDefaults(ours), withoutCapsDefaults(byLibcups))
          << What << " " << instance;
    }
    api.Close(http);
  };
  for (const char* queue : testsupport::kQueues) compare(queue, queue);
  // Defaults of every kind the server keeps: integers, ranges, booleans,
  // names, keywords, several values, text.
  const Queue custom("Readings", "sample:deskjet",
                     {"job-sheets-default=standard,none", "number-up-default=4",
                      "page-ranges-default=1-3", "job-hold-until-default=indefinite",
                      "printer-error-policy=abort-job", "job-quota-period=60"});
  compare(custom.name, "server defaults");
  for (const auto& ppd : everyDescription()) {
    const Queue q("Readings", ppd);
    compare(q.name, ppd);
  }
}

// With the same choices the printer gets from the component what it gets
// from lp: the same features and the same page.
TEST(LpParity, SameChoicesSameFeatures) {
  const Queue q("TrayPPD", kTrayPpd);
  const std::string text = CupsServer::Get().Dir() + "/parity.txt";
  std::ofstream(text) << "the same choices\n";
  std::string out;
  ASSERT_EQ(
      RunProgram({"lp", "-d", q.name, "-o", "PageSize=A5", "-o", "InputSlot=Upper", text}, &out), 0)
      << out;
  const auto byLp = features(q.waitForOutput("%%PageBoundingBox:"));
  fs::remove(q.output);
  const std::string settings = CupsServer::Get().Dir() + "/parity.zms";
  ASSERT_EQ(RunProgram({ZM_TOOL, "set", "--printer", q.name, "--settings", settings, "papername=A5",
                        "binname=Top Tray"},
                       &out),
            0)
      << out;
  q.print({"--settings", settings});
  const auto byComponent = features(q.waitForOutput("%%PageBoundingBox:"));
  ASSERT_FALSE(byLp.empty());
  EXPECT_EQ(byComponent, byLp);
}

}  // namespace
namespace {

// The most the description allows for one side of a custom page, in points,
// as its *ParamCustomPageSize line gives it ("Width: 1 points 36 1080").
double describedMaximum(const std::string& Ppd, const std::string& Side) {
  std::istringstream lines(readFile(Ppd));
  for (std::string line; std::getline(lines, line);) {
    const std::string head = "*ParamCustomPageSize " + Side + ":";
    double least = 0, most = 0;
    if (line.rfind(head, 0) == 0 &&
        std::sscanf(line.c_str() + head.size(), " %*d points %lf %lf", &least, &most) == 2)
      return most;
  }
  ADD_FAILURE() << Ppd << " gives no custom " << Side;
  return 0;
}

// A roll printer's custom range runs past what the server's range keyword
// can hold; the largest custom size is still the description's, and a form
// beyond it is refused naming that range.
TEST(QueueCustomRange, LargestSizeIsTheDescriptions) {
  const Queue q("Epson24", "sample:epson24");
  auto d = driverOf(q.name);
  ASSERT_TRUE(d);
  const DriverCaps& caps = d->Capabilities();
  ASSERT_TRUE(caps.customSizes);
  const double width = describedMaximum(q.ppd, "Width"), height = describedMaximum(q.ppd, "Height");
  const LONG tenths[2] = {static_cast<LONG>(std::lround(width * 254 / 72)),
                          static_cast<LONG>(std::lround(height * 254 / 72))};
  EXPECT_EQ(caps.customMax[0], tenths[0]);
  EXPECT_EQ(caps.customMax[1], tenths[1]);
  char range[64];
  std::snprintf(range, sizeof range, " to %g x %g mm", tenths[0] / 10.0, tenths[1] / 10.0);
  std::string out;
  EXPECT_EQ(RunProgram({ZM_TOOL, "form", "add", "Wide", std::to_string(tenths[0] + 10), "2000",
                        "--printer", q.name},
                       &out),
            1);
  EXPECT_NE(out.find(range), std::string::npos) << out;
}

}  // namespace
