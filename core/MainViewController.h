// The root view controller: full-screen, the orientations of the bundle, and the receiver of
// remote-control events, which it posts as "remoteEvent".
#pragma once

#include "platform/views/ViewController.h"

#include <array>

class MainViewController : public ViewController {
    Q_OBJECT
public:
    explicit MainViewController(QObject* parent = nullptr);

    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;
    // Every orientation but upside down.
    static constexpr int supportedInterfaceOrientations() { return 26; }
    static constexpr bool shouldAutorotate() { return true; }
    bool canBecomeFirstResponder() const override { return true; }
    void remoteControlReceivedWithEvent(const Event& event) override;

    int numOris() const { return _numOris; }
    const std::array<int, 4>& oris() const { return _oris; }

private:
    std::array<int, 4> _oris{};
    int _numOris = 0;
};
