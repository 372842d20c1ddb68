/*
 * Reads the orientations allowed by the bundle's information dictionary once, in the constructor,
 * and keeps them as codes 1 to 4 for the rotation question. Remote-control events are passed on as
 * notifications without being looked at.
 */
#include "MainViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Records.h"

MainViewController::MainViewController(QObject* parent) : ViewController(parent) {
    setWantsFullScreenLayout(true);
    static const QList<QPair<QString, int>> codes = {
        {QStringLiteral("UIInterfaceOrientationPortrait"), 1},
        {QStringLiteral("UIInterfaceOrientationPortraitUpsideDown"), 2},
        {QStringLiteral("UIInterfaceOrientationLandscapeRight"), 3},
        {QStringLiteral("UIInterfaceOrientationLandscapeLeft"), 4},
    };
    const QVariantList listed =
        Records::list(Bundle::main().objectForInfoDictionaryKey(QStringLiteral("UISupportedInterfaceOrientations")));
    for (const QVariant& v : listed) {
        // _oris holds four codes, so reading stops there; a repeated name takes a slot of its own,
        // and an unknown name takes none.
        if (_numOris >= 4) {
            break;
        }
        const QString text = Records::text(v);
        for (const auto& [name, code] : codes) {
            if (name == text) {
                _oris[size_t(_numOris++)] = code;
                break;
            }
        }
    }
}

bool MainViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    // While a modal controller is up, its answer alone counts and the bundle's list is not asked.
    if (ViewController* modal = modalViewController()) {
        return modal->shouldAutorotateToInterfaceOrientation(orientation);
    }
    for (int i = 0; i < _numOris; ++i) {
        if (_oris[size_t(i)] == orientation) {
            return true;
        }
    }
    return false;
}

void MainViewController::remoteControlReceivedWithEvent(const Event& event) {
    NotificationCenter::defaultCenter().post(QStringLiteral("remoteEvent"), QVariant::fromValue(event));
}
