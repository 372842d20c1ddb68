// A received push payload: a property list or JSON dictionary, read as the control input reads one,
// handed to the push handler. There is no Globals (texts fall back to their defaults, no page opens);
// alerts and sheets it shows are closed after each input.
#include "core/PushHandler.h"
#include "platform/foundation/PropertyList.h"
#include "platform/views/ActionSheet.h"
#include "platform/views/AlertView.h"
#include "platform/views/ViewController.h"
#include "tests/fuzz/FuzzApplication.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    fuzzsupport::keepOffTheNetwork();
    fuzzsupport::application();
    fuzzsupport::privateHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QVariant value = PropertyList::fromData(bytes);
    if (value.typeId() != QMetaType::QVariantMap) {
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        if (!doc.isObject()) {
            return 0;
        }
        value = doc.object().toVariantMap();
    }
    {
        PushHandler handler;
        handler.handleNotification(value.toMap());
        (void)handler.startStreamName();
    }
    for (ActionSheet* sheet : ActionSheet::visibleSheets()) {
        sheet->dismissWithClickedButtonIndex(-1);
    }
    for (AlertView* alert : AlertView::visibleAlerts()) {
        alert->dismissWithClickedButtonIndex(-1);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
