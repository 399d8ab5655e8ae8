// The control interface on the session bus, with QtDBus. The object is a QDBusVirtualObject that
// answers every message itself (its methods, Properties and Introspectable), so that nothing of
// ours needs moc. The bus is found by SessionBusAddress() and reached with connectToBus(), which
// registers with it (Hello) as sessionBus() does, so names can be taken; never through sessionBus(),
// whose lookup in libdbus may autolaunch a bus daemon.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

#include "framework/backend.h"
#include "framework/session_bus_address.h"

namespace {

const QString kService = QStringLiteral("org.tapora.Tapora");
const QString kPath = QStringLiteral("/org/tapora/Tapora");
const QString kInterface = QStringLiteral("org.tapora.Tapora");
const QString kRunning = QStringLiteral("Running");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString kPeer = QStringLiteral("org.freedesktop.DBus.Peer");
// Connection names inside this process: the served object's, and a caller's.
const QString kServerConnection = QStringLiteral("tapora-control");
// Must differ from the server's name: connectToBus() hands back the existing connection for a name
// in use, and the disconnect at the end of a call would then cut off the served object.
const QString kCallerConnection = QStringLiteral("tapora-control-call");

// RequestName's flag and answers, as the D-Bus specification numbers them. Without the flag the
// bus would queue a second instance for the name and answer 2 instead of kNameExists.
constexpr uint kNameFlagDoNotQueue = 4;
constexpr uint kNamePrimaryOwner = 1;
constexpr uint kNameExists = 3;
constexpr uint kNameAlreadyOwner = 4;
constexpr int kBusCallMs = 5000;

// Used bare by introspect() and inside a whole document by IntrospectionXml(). It only describes
// the interface; CommandNamed() and PropertiesCall() do the answering, so a new method or property
// has to be added there as well.
const char kInterfaceXml[] =
    "  <interface name=\"org.tapora.Tapora\">\n"
    "    <method name=\"Start\"/>\n"
    "    <method name=\"Stop\"/>\n"
    "    <method name=\"Toggle\"/>\n"
    "    <property name=\"Running\" type=\"b\" access=\"read\">\n"
    "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"true\"/>\n"
    "    </property>\n"
    "  </interface>\n";

// The standard interfaces: libdbus itself answers Peer on every connection.
const char kStandardXml[] =
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\">\n"
    "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "    <method name=\"Ping\"/>\n"
    "    <method name=\"GetMachineId\">\n"
    "      <arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "    <method name=\"Get\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"GetAll\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"properties\" type=\"a{sv}\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"Set\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <signal name=\"PropertiesChanged\">\n"
    "      <arg name=\"interface_name\" type=\"s\"/>\n"
    "      <arg name=\"changed_properties\" type=\"a{sv}\"/>\n"
    "      <arg name=\"invalidated_properties\" type=\"as\"/>\n"
    "    </signal>\n"
    "  </interface>\n";

QString IntrospectionXml() {
  return QStringLiteral(
             "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
             "<node>\n") +
         QLatin1String(kStandardXml) + QLatin1String(kInterfaceXml) + QStringLiteral("</node>\n");
}

std::optional<framework::RemoteCommand> CommandNamed(const QString& member) {
  if (member == QLatin1String("Start")) return framework::RemoteCommand::kStart;
  if (member == QLatin1String("Stop")) return framework::RemoteCommand::kStop;
  if (member == QLatin1String("Toggle")) return framework::RemoteCommand::kToggle;
  return std::nullopt;
}

// The reverse of CommandNamed(). kStatus has no method and gives an empty name; CallControlBus()
// reads the Running property for it instead.
QString MethodName(framework::RemoteCommand command) {
  switch (command) {
    case framework::RemoteCommand::kStart:
      return QStringLiteral("Start");
    case framework::RemoteCommand::kStop:
      return QStringLiteral("Stop");
    case framework::RemoteCommand::kToggle:
      return QStringLiteral("Toggle");
    case framework::RemoteCommand::kStatus:
      break;
  }
  return {};
}

// Takes the last part of the error name: "InvalidArgs" goes out as
// org.freedesktop.DBus.Error.InvalidArgs.
QDBusMessage Error(const QDBusMessage& call, const char* name, const QString& text) {
  return call.createErrorReply(QLatin1String("org.freedesktop.DBus.Error.") + QLatin1String(name), text);
}

// Answers the messages sent to kPath and holds nothing but the callbacks. Answer() sorts a message
// by interface and member, and PropertiesCall() takes over for Get, GetAll and Set. Served() owns
// the object while the name is held.
class ControlObject final : public QDBusVirtualObject {
 public:
  explicit ControlObject(framework::backend::ControlBusCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

  // Qt's own introspection of a parent path lists this node; the full document is handleMessage's.
  QString introspect(const QString&) const override { return QLatin1String(kInterfaceXml); }

  // Window thread: the object lives there, so QtDBus delivers its calls there.
  bool handleMessage(const QDBusMessage& call, const QDBusConnection& connection) override {
    const QDBusMessage reply = Answer(call);
    // A caller that wants no reply still has its command run, as Answer() does that while it
    // builds the reply. Returning true tells QtDBus that the message is dealt with, errors
    // included.
    if (call.isReplyRequired()) connection.send(reply);
    return true;
  }

 private:
  QDBusMessage Answer(const QDBusMessage& call) {
    const QString iface = call.interface();
    const QString member = call.member();
    // A call may leave its interface out; the member alone then says which is meant.
    const auto in = [&](const QString& name) { return iface.isEmpty() || iface == name; };
    // For a call without an interface this order decides: commands first, then Properties, then
    // Introspect. With an interface given only its own branch can match, so Start sent to the
    // Properties interface ends in UnknownMethod.
    if (in(kInterface)) {
      if (const auto command = CommandNamed(member)) {
        // Refused before the callback runs, so a call with stray arguments starts or stops
        // nothing.
        if (!call.signature().isEmpty()) return Error(call, "InvalidArgs", member + QLatin1String(" takes no arguments"));
        // Runs before the reply exists, so the caller waits for as long as onCall takes. The empty
        // reply says that onCall returned, not what came of it.
        callbacks_.onCall(*command);
        return call.createReply();
      }
    }
    if (in(kProperties) && (member == QLatin1String("Get") || member == QLatin1String("GetAll") ||
                            member == QLatin1String("Set"))) {
      return PropertiesCall(call);
    }
    if (in(kIntrospectable) && member == QLatin1String("Introspect")) {
      if (!call.signature().isEmpty()) return Error(call, "InvalidArgs", QStringLiteral("Introspect takes no arguments"));
      return call.createReply(IntrospectionXml());
    }
    return Error(call, "UnknownMethod",
                 QStringLiteral("No method %1 with signature \"%2\" in interface \"%3\" of %4")
                     .arg(member, call.signature(), iface, kPath));
  }

  QDBusMessage PropertiesCall(const QDBusMessage& call) {
    const QString member = call.member();
    const QList<QVariant> args = call.arguments();
    const QString wanted = member == QLatin1String("GetAll") ? QStringLiteral("s")
                           : member == QLatin1String("Get")  ? QStringLiteral("ss")
                                                             : QStringLiteral("ssv");
    // This test is what lets the args.at() calls below go without a length check: "s" means one
    // argument, "ss" two, "ssv" three.
    if (call.signature() != wanted) {
      return Error(call, "InvalidArgs", QStringLiteral("%1 takes (%2), not (%3)").arg(member, wanted, call.signature()));
    }
    const QString iface = args.at(0).toString();
    // An empty interface name counts as ours, since Running is the one property the object has.
    const bool ours = iface.isEmpty() || iface == kInterface;
    if (member == QLatin1String("GetAll")) {
      if (ours) return call.createReply(QVariantMap{{kRunning, callbacks_.running()}});
      // These interfaces are on the object but have no properties, so GetAll gives an empty map.
      // Get and Set on them end in UnknownInterface below.
      if (iface == kProperties || iface == kIntrospectable || iface == kPeer) return call.createReply(QVariantMap{});
      return Error(call, "UnknownInterface", QStringLiteral("No interface \"%1\" on %2").arg(iface, kPath));
    }
    if (!ours) return Error(call, "UnknownInterface", QStringLiteral("No properties of \"%1\" on %2").arg(iface, kPath));
    const QString property = args.at(1).toString();
    if (property != kRunning) {
      return Error(call, "UnknownProperty", QStringLiteral("No property \"%1\" in %2").arg(property, kInterface));
    }
    // Comes after the name check, so Set on a property that does not exist answers
    // UnknownProperty. The value sent is not looked at.
    if (member == QLatin1String("Set")) {
      return Error(call, "PropertyReadOnly", QStringLiteral("Property \"%1\" is read-only").arg(kRunning));
    }
    // Get has to answer with signature "v", hence the QDBusVariant: a plain bool would go out as
    // "b", which CallControlBus() refuses. GetAll needs no wrapper, as a QVariantMap is sent as
    // a{sv}.
    return call.createReply(QVariant::fromValue(QDBusVariant(callbacks_.running())));
  }

  framework::backend::ControlBusCallbacks callbacks_;
};

std::string ErrorText(const QDBusError& error) {
  return (error.name() + QLatin1String(": ") + error.message()).toStdString();
}

QDBusMessage BusDaemonCall(const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                        QStringLiteral("org.freedesktop.DBus"), method);
}

// QtDBus's thread wakes a blocked caller with an error reply before it has finished handling it (it
// still announces the failed call with a QDBusError and the message); a process that ends meanwhile
// prints "Trying to construct an instance of an invalid type" on stderr. That thread handles replies
// in order, so once a later call has its reply, it is done with the error.
void AwaitErrorHandled(const QDBusConnection& bus) { bus.call(BusDaemonCall(QStringLiteral("GetId")), QDBus::Block, 1000); }

// Window thread: the object served while the name is ours.
std::unique_ptr<ControlObject>& Served() {
  // Set only between a successful OpenControlBus() and the next CloseControlBus(). The functions
  // below take a null here as the sign that there is no server connection to use.
  static std::unique_ptr<ControlObject> served;
  return served;
}

const char kRunsWithout[] = "; the program runs without the control interface";

}  // namespace

namespace framework::backend {

// Goes from address to connection to object to name. A step that fails undoes the earlier ones and
// writes the reason to why, which must not be null; on success why is left alone.
bool OpenControlBus(ControlBusCallbacks callbacks, std::string* why) {
  // Opening again starts afresh: connectToBus() would otherwise return the connection still open
  // under kServerConnection, with kPath already taken on it.
  CloseControlBus();
  const std::string address = SessionBusAddress();
  if (address.empty()) {
    *why = NoSessionBusReason() + kRunsWithout;
    return false;
  }
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), kServerConnection);
  if (!bus.isConnected()) {
    *why = "cannot connect to the session bus at " + address + " (" + ErrorText(bus.lastError()) + ")" + kRunsWithout;
    QDBusConnection::disconnectFromBus(kServerConnection);
    return false;
  }
  // The object before the name: whoever sees the name finds the object.
  auto object = std::make_unique<ControlObject>(std::move(callbacks));
  if (!bus.registerVirtualObject(kPath, object.get(), QDBusConnection::SingleNode)) {
    *why = "cannot serve " + kPath.toStdString() + " on the session bus" + kRunsWithout;
    QDBusConnection::disconnectFromBus(kServerConnection);
    return false;
  }
  QDBusMessage request = BusDaemonCall(QStringLiteral("RequestName"));
  request << kService << kNameFlagDoNotQueue;
  const QDBusMessage reply = bus.call(request, QDBus::Block, kBusCallMs);
  // 0 is none of the bus's answers, so an error, a timeout or a reply of another signature fails
  // the test below, where the reply's type then picks the text.
  const uint answer = reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("u")
                          ? reply.arguments().at(0).toUInt()
                          : 0;
  if (answer != kNamePrimaryOwner && answer != kNameAlreadyOwner) {
    if (answer == kNameExists) {
      *why = "another instance already answers on the session bus (" + kService.toStdString() +
             "); this one runs without the control interface";
    } else if (reply.type() == QDBusMessage::ErrorMessage) {
      *why = "cannot take the name " + kService.toStdString() + " on the session bus (" +
             ErrorText(QDBusError(reply)) + ")" + kRunsWithout;
    } else {
      *why = "cannot take the name " + kService.toStdString() + " on the session bus (answer " +
             std::to_string(answer) + ")" + kRunsWithout;
    }
    // Unregistered before the return destroys object, because QtDBus holds only a pointer to it
    // and does not own it.
    bus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(kServerConnection);
    return false;
  }
  Served() = std::move(object);
  return true;
}

// Does nothing when nothing is served, so it may be called more than once, and OpenControlBus()
// calls it first without asking.
void CloseControlBus() {
  if (!Served()) return;
  QDBusConnection bus(kServerConnection);
  // The name first: a call that still arrives finds no instance rather than no object.
  QDBusMessage release = BusDaemonCall(QStringLiteral("ReleaseName"));
  release << kService;
  // Blocks for up to 5 seconds, so that the release is normally done before the object goes. The
  // answer is not looked at: the bus frees the name anyway when the connection closes.
  bus.call(release, QDBus::Block, kBusCallMs);
  bus.unregisterObject(kPath);
  QDBusConnection::disconnectFromBus(kServerConnection);
  Served().reset();
}

void EmitRunningChanged(bool running) {
  if (!Served()) return;
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kProperties, QStringLiteral("PropertiesChanged"));
  // The arguments are the interface, the changed properties with their new values, and the names
  // of those changed without a value. Running travels with its value, so the last list is empty
  // and a listener need not ask again.
  signal << kInterface << QVariantMap{{kRunning, running}} << QStringList();
  QDBusConnection(kServerConnection).send(signal);
}

// The caller's side: opens a connection of its own, sends one command or reads Running, and blocks
// until the reply or the timeout. running is written only for kStatus and only after a boolean
// answer, detail only on failure; either may be null.
RemoteCallResult CallControlBus(RemoteCommand command, std::chrono::milliseconds timeout, bool* running,
                                std::string* detail) {
  const auto fail = [detail](RemoteCallResult result, std::string text) {
    if (detail != nullptr) *detail = std::move(text);
    return result;
  };
  const std::string address = SessionBusAddress();
  if (address.empty()) return fail(RemoteCallResult::kNoBus, NoSessionBusReason());

  // QtDBus needs an application object; the command line has no window system to make one.
  static int argc = 1;
  // Static because QCoreApplication refers to argc and argv for as long as it lives instead of
  // copying them.
  static char name[] = "tapora";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> ownApp;
  // An application that already exists is used as it is. One made here lasts until the return, so
  // it is still there when the connection is dropped.
  if (QCoreApplication::instance() == nullptr) ownApp = std::make_unique<QCoreApplication>(argc, argv);

  RemoteCallResult result = RemoteCallResult::kFailed;
  {
    // The inner block ends this handle before disconnectFromBus() runs; a QDBusConnection still
    // alive would keep the connection open past it.
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), kCallerConnection);
    if (!bus.isConnected()) {
      result = fail(RemoteCallResult::kNoBus,
                    "cannot connect to the session bus at " + address + " (" + ErrorText(bus.lastError()) + ")");
    } else {
      QDBusMessage call;
      if (command == RemoteCommand::kStatus) {
        call = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
        call << kInterface << kRunning;
      } else {
        call = QDBusMessage::createMethodCall(kService, kPath, kInterface, MethodName(command));
      }
      // A desktop file for D-Bus activation would start a program nobody asked for.
      call.setAutoStartService(false);
      // Fits the timeout into the int QtDBus takes. 0 or less becomes 1 ms, as -1 would mean the
      // library's default timeout, and a value above INT_MAX is cut to it instead of wrapping.
      const auto ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, INT_MAX));
      const QDBusMessage reply = bus.call(call, QDBus::Block, ms);
      if (reply.type() == QDBusMessage::ReplyMessage) {
        result = RemoteCallResult::kDone;
        if (command == RemoteCommand::kStatus) {
          // value(0) gives an invalid QVariant when the reply has no arguments, so an empty reply
          // reaches the type check below. That check also refuses a bare "b", and a "v" that
          // holds, say, a string.
          const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
          if (reply.signature() != QLatin1String("v") || value.typeId() != QMetaType::Bool) {
            result = fail(RemoteCallResult::kFailed, "the instance answered Running with \"" +
                                                         reply.signature().toStdString() + "\", not a boolean");
          } else if (running != nullptr) {
            *running = value.toBool();
          }
        }
      } else {
        // This can add up to a second to the caller's timeout, but only after a call that failed.
        AwaitErrorHandled(bus);
        const QString error = reply.errorName();
        // Nobody owns the name, so no instance is running. It has a result of its own to keep it
        // apart from an instance that was reached but failed or stayed silent.
        if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
          result = fail(RemoteCallResult::kNoInstance, ErrorText(QDBusError(reply)));
        } else if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                   error == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
          // libdbus's text for NoReply lists every possible cause; the one here is known.
          result = fail(RemoteCallResult::kFailed, error.toStdString() + ": no reply within " + std::to_string(ms) + " ms");
        } else {
          result = fail(RemoteCallResult::kFailed, ErrorText(QDBusError(reply)));
        }
      }
    }
  }
  QDBusConnection::disconnectFromBus(kCallerConnection);
  return result;
}

}  // namespace framework::backend
