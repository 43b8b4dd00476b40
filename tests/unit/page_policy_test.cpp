// The page policy's tables and its one answer to every permission, without a display: the
// schemes a pane may show where, a request of a kind the table has never heard of, and the
// sound rule each navigation's document gets, in the order the engine asks about them.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "page_policy.h"

namespace orvando {
namespace {

// The two flags are independent expectations: about:srcdoc, for one, is refused as a pane's page
// but may show in a frame.
struct AddressCase {
  const char* address;
  bool top_level;
  bool frame;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is reported by its address
// instead of as the raw bytes of the struct.
void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.address; }

class SchemeTable : public ::testing::TestWithParam<AddressCase> {};

TEST_P(SchemeTable, TellsWhereAnAddressMayShow) {
  const AddressCase& c = GetParam();
  EXPECT_EQ(MayShow(c.address, Place::kTopLevel), c.top_level) << "as the pane's page";
  EXPECT_EQ(MayShow(c.address, Place::kFrame), c.frame) << "in a frame";
}

INSTANTIATE_TEST_SUITE_P(
    Policy, SchemeTable,
    ::testing::Values(
        /* address                                   top    frame */
        AddressCase{"http://127.0.0.1:8080/forex/Plimsa/index.html", true, true},
        AddressCase{"HTTPS://otro-sitio.example/", true, true},
        AddressCase{"about:blank", true, true}, AddressCase{"ABOUT:BLANK", true, true},
        AddressCase{"about:srcdoc", false, true},
        AddressCase{"data:text/html,<h1>hola</h1>", false, true},
        AddressCase{"file:///etc/passwd", false, false}, AddressCase{"FILE:///tmp/", false, false},
        AddressCase{"view-source:http://127.0.0.1/", false, false},
        AddressCase{"blob:http://127.0.0.1/0b7c", false, false},
        AddressCase{"ftp://otro-sitio.example/datos.bin", false, false},
        AddressCase{"javascript:alert(1)", false, false},
        AddressCase{"/forex/Plimsa/index.html", false, false}, AddressCase{"", false, false}));

TEST(WebAddresses, AreHttpAndHttpsAndWellFormedOnly) {
  EXPECT_TRUE(IsWebAddress("http://127.0.0.1:8080/forex/Plimsa/tv.html"));
  EXPECT_TRUE(IsWebAddress("HTTPS://otro-sitio.example/"));
  // about:blank and data: may show somewhere by the table above and still are no web addresses;
  // "http:" has the right scheme but nothing after it.
  for (const char* other : {"about:blank", "data:text/html,x", "file:///etc/passwd",
                            "mailto:info@otro-sitio.example", "http:", ""}) {
    EXPECT_FALSE(IsWebAddress(other)) << other;
  }
}

// A permission request of a kind no table row names, as a later engine may add: it records
// which answer it got.
struct UnknownRequest {
  // Must stay the first member: GObject and the casts in the interface functions treat a pointer
  // to the instance and one to this field as the same address.
  GObject parent;
  int allowed;
  int denied;
};
struct UnknownRequestClass {
  GObjectClass parent;
};

void UnknownRequestInterface(gpointer interface, gpointer) {
  auto* iface = static_cast<WebKitPermissionRequestIface*>(interface);
  iface->allow = [](WebKitPermissionRequest* r) {
    ++reinterpret_cast<UnknownRequest*>(r)->allowed;
  };
  iface->deny = [](WebKitPermissionRequest* r) { ++reinterpret_cast<UnknownRequest*>(r)->denied; };
}

GType UnknownRequestType() {
  static const GType type = [] {
    const GTypeInfo info{sizeof(UnknownRequestClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                         sizeof(UnknownRequest),      0,       nullptr, nullptr};
    const GType t = g_type_register_static(G_TYPE_OBJECT, "OrvandoUnknownRequest", &info,
                                           static_cast<GTypeFlags>(0));
    const GInterfaceInfo iface{UnknownRequestInterface, nullptr, nullptr};
    g_type_add_interface_static(t, WEBKIT_TYPE_PERMISSION_REQUEST, &iface);
    return t;
  }();
  return type;
}

TEST(Permissions, EveryRowIsAPermissionRequestAndEveryKindIsDeniedTheUnknownOneToo) {
  for (std::size_t i = 0; i < kPermissionCount; ++i) {
    const PermissionRow& row = kPermissions[i];
    EXPECT_TRUE(g_type_is_a(row.type(), WEBKIT_TYPE_PERMISSION_REQUEST)) << row.kind;
    EXPECT_EQ(PermissionAnswer(row.type()), Answer::kDeny) << row.kind;
  }
  auto* request = static_cast<UnknownRequest*>(g_object_new(UnknownRequestType(), nullptr));
  EXPECT_TRUE(
      page_signals::OnPermissionRequest(nullptr, WEBKIT_PERMISSION_REQUEST(request), nullptr));
  EXPECT_EQ(request->denied, 1);
  EXPECT_EQ(request->allowed, 0);
  g_object_unref(request);
}

// What the program asks for, then the navigations the engine asks about, each with the sound
// rule its document must get.
struct Asked {
  Navigation navigation;
  Sound sound;
};
struct SoundCase {
  const char* name;
  bool program_navigates;
  const char* program_address;
  Shown program_shown;
  std::vector<Asked> asked;
};

void PrintTo(const SoundCase& c, std::ostream* out) { *out << c.name; }

class NavigationSound : public ::testing::TestWithParam<SoundCase> {};

TEST_P(NavigationSound, OnlyThePagesThePersonChoseToHearPlayAtOnce) {
  const SoundCase& c = GetParam();
  ViewState state;
  if (c.program_navigates) {
    state.program_navigates = true;
    state.program_address = c.program_address;
    state.program_shown = c.program_shown;
  }
  for (std::size_t i = 0; i < c.asked.size(); ++i) {
    const Asked& a = c.asked[i];
    const Sound sound = SoundOf(ShownBy(state, a.navigation));
    EXPECT_EQ(sound, a.sound) << "navigation " << i << " to " << a.navigation.uri;
    EXPECT_EQ(AutoplayPolicyOf(sound), a.sound == Sound::kAtOnce
                                           ? WEBKIT_AUTOPLAY_ALLOW
                                           : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND);
  }
}

constexpr const char* kTv = "http://127.0.0.1:8080/forex/Plimsa/tv.html";
constexpr const char* kFrame = "http://127.0.0.2:8080/videos/reproductor.html";

INSTANTIATE_TEST_SUITE_P(
    Policy, NavigationSound,
    ::testing::Values(
        // Tv: its page plays at once; the frames it embeds, from any host, and every later
        // document wait for a click.
        SoundCase{"TvAndItsFrames",
                  true,
                  kTv,
                  Shown::kToBeHeard,
                  {{{false, NavigationKind::kOther, kTv}, Sound::kAtOnce},
                   {{false, NavigationKind::kOther, kFrame}, Sound::kAfterClick},
                   {{false, NavigationKind::kOther, "about:blank"}, Sound::kAfterClick},
                   {{false, NavigationKind::kOther, kTv}, Sound::kAfterClick},
                   {{true, NavigationKind::kPage, kFrame}, Sound::kAfterClick}}},
        // A page's script or frame that navigates before the engine asks about Tv's own
        // navigation gets no leave; Tv's page still does.
        SoundCase{"APagesNavigationBeforeTheProgramsOwn",
                  true,
                  kTv,
                  Shown::kToBeHeard,
                  {{{false, NavigationKind::kOther, kFrame}, Sound::kAfterClick},
                   {{false, NavigationKind::kHistory, kTv}, Sound::kAfterClick},
                   {{true, NavigationKind::kOther, kTv}, Sound::kAfterClick},
                   {{false, NavigationKind::kOther, kTv}, Sound::kAtOnce}}},
        // Back, forward and reload carry no address: the first history navigation is the
        // program's.
        SoundCase{"TheProgramsHistoryNavigation",
                  true,
                  "",
                  Shown::kToBeHeard,
                  {{{false, NavigationKind::kOther, kTv}, Sound::kAfterClick},
                   {{false, NavigationKind::kHistory, kTv}, Sound::kAtOnce},
                   {{false, NavigationKind::kHistory, kTv}, Sound::kAfterClick}}},
        // Any other command of the program's, and a page with no command at all.
        SoundCase{"AnotherCommand",
                  true,
                  kTv,
                  Shown::kByProgram,
                  {{{false, NavigationKind::kOther, kTv}, Sound::kAfterClick},
                   {{false, NavigationKind::kOther, kFrame}, Sound::kAfterClick}}},
        SoundCase{"NoCommand",
                  false,
                  "",
                  Shown::kByProgram,
                  {{{false, NavigationKind::kOther, kTv}, Sound::kAfterClick},
                   {{false, NavigationKind::kHistory, kTv}, Sound::kAfterClick},
                   {{true, NavigationKind::kPage, kFrame}, Sound::kAfterClick}}}),
    [](const ::testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvando
