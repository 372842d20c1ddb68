// The controller the video search page presents its full-screen movie player in: it only answers the
// orientation questions (every orientation may turn; the supported mask is portrait only).
#pragma once

#include "platform/views/ViewController.h"

class RotaViewController : public ViewController {
    Q_OBJECT
public:
    static constexpr int kSupportedInterfaceOrientations = 2;

    explicit RotaViewController(QObject* parent = nullptr);

    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;
    bool shouldAutorotate() const { return true; }
    int supportedInterfaceOrientations() const { return kSupportedInterfaceOrientations; }
};
