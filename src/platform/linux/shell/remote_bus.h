/*
 * Names one D-Bus object and describes it in introspection XML: methods to act on it and read-only
 * properties to query it. A caller needs the bus name, object path and interface name together.
 */
#pragma once
// The running copy's own D-Bus interface, on its bus name beside GApplication's.
namespace kc::platform::linux_desktop {

inline constexpr const char* kRemoteBusName = "com.kestrov.Companion";
inline constexpr const char* kRemoteObjectPath = "/com/kestrov/Companion";
inline constexpr const char* kRemoteInterface = "com.kestrov.Companion1";

// The interface name is written out again here, so it must change together with kRemoteInterface.
// Type codes: b is a boolean, i a 32-bit integer, s a string.
inline constexpr const char* kRemoteInterfaceXml = R"(
<node>
  <interface name="com.kestrov.Companion1">
    <method name="SetKeyClicks"><arg name="on" type="b" direction="in"/></method>
    <method name="Show"/>
    <method name="Quit"/>
    <property name="Connection" type="s" access="read"/>
    <property name="Battery" type="i" access="read"/>
    <property name="Charging" type="b" access="read"/>
    <property name="State" type="s" access="read"/>
    <property name="Firmware" type="s" access="read"/>
    <property name="KeyClicks" type="b" access="read"/>
    <property name="Feedback" type="b" access="read"/>
    <property name="LastEvent" type="s" access="read"/>
  </interface>
</node>)";

}  // namespace kc::platform::linux_desktop
