// The page policy's tables and its one answer to every permission, without a display: the
// schemes a pane may show where, and a request of a kind the table has never heard of.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>

#include "page_policy.h"

namespace orvando {
namespace {

struct AddressCase {
  const char* address;
  bool top_level;
  bool frame;
};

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
  for (const char* other : {"about:blank", "data:text/html,x", "file:///etc/passwd",
                            "mailto:info@otro-sitio.example", "http:", ""}) {
    EXPECT_FALSE(IsWebAddress(other)) << other;
  }
}

// A permission request of a kind no table row names, as a later engine may add: it records
// which answer it got.
struct UnknownRequest {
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

}  // namespace
}  // namespace orvando
