// The device facts that ad requests, preroll addresses and play reports carry, gathered once from the
// platform on first use. Only the connection type is asked anew at each call. After gathering nothing
// changes the fields, so any thread may read them.
#pragma once

#include <QString>

class DeviceInformationCache {
public:
    // The one instance, made and gathered (initDeviceCache) by the first caller.
    static DeviceInformationCache& sharedCache();
    // Tests only: the next sharedCache() gathers anew. References to the old instance stay valid.
    static void resetSharedCache();

    // Gathers the facts, in this order: system version, screen width, identifier, locale, carrier
    // codes, machine, hardware address.
    DeviceInformationCache& initDeviceCache();

    QString MCC() const { return _MCC; }  // "-1" when there is no carrier
    QString MNC() const { return _MNC; }  // "-1" when there is no carrier
    void setMCC(const QString& MCC) { _MCC = MCC; }
    void setMNC(const QString& MNC) { _MNC = MNC; }
    QString machine() const { return _machine; }
    QString machineVersion() const { return _machineVersion; }
    QString locale() const { return _locale; }  // "en-US": every "_" of the locale's name as "-"
    QString uniqueIdentifier() const { return _uniqueIdentifier; }
    QString macAddress() const { return _macAddress; }  // the address of "en0", or the failure text
    int screenwidth() const { return _screenwidth; }    // points, the fraction cut off

    // "wifi", "wwan" or "none", found at each call.
    QString connectionType() const;
    // The hardware address of "en0", or the failure text of the step that failed (then written to the
    // log as "Error: <text>").
    QString getMacAddress() const;

private:
    QString _MCC;
    QString _MNC;
    QString _machine;
    QString _machineVersion;
    QString _locale;
    QString _uniqueIdentifier;
    QString _macAddress;
    int _screenwidth = 0;
};
