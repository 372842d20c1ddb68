// The controller the single-video page presents its full-screen movie player in: it only answers the
// orientation questions (every orientation may turn; the supported mask is portrait, upside-down portrait and
// the lowest bit).
#pragma once

#include "platform/views/ViewController.h"

class RotateViewController : public ViewController {
    Q_OBJECT
public:
    static constexpr int kSupportedInterfaceOrientations = 7;

    explicit RotateViewController(QObject* parent = nullptr);

    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;
    bool shouldAutorotate() const { return true; }
    int supportedInterfaceOrientations() const { return kSupportedInterfaceOrientations; }
};
