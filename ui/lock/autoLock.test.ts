import { describe, expect, it } from "vitest";
import { AutoLock, type AutoLockEnv } from "./autoLock";
import { ManualClock } from "./testing";

class FakeDocument extends EventTarget {
  focused = true;
  visibilityState = "visible";
  hasFocus() {
    return this.focused;
  }
}

function setUp(autoLockSec: number) {
  const clock = new ManualClock();
  const win = new EventTarget();
  const doc = new FakeDocument();
  let dialogs = 0;
  const env: AutoLockEnv = {
    window: win,
    document: doc,
    wallNow: () => clock.wall,
    monoNow: () => clock.mono,
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
    fileDialogsOpen: () => dialogs,
  };
  const auto = new AutoLock(env);
  let locks = 0;
  auto.start(autoLockSec, () => {
    locks += 1;
  });
  const leave = () => {
    doc.focused = false;
    win.dispatchEvent(new Event("blur"));
    clock.advance(0);
  };
  const come = () => {
    doc.focused = true;
    win.dispatchEvent(new Event("focus"));
  };
  const type = () => win.dispatchEvent(new Event("keydown"));
  return {
    clock,
    auto,
    leave,
    come,
    type,
    win,
    doc,
    locks: () => locks,
    setDialogs: (n: number) => {
      dialogs = n;
    },
  };
}

describe("locking by itself", () => {
  it("locks after 60 s away, but not after 59 s", () => {
    const early = setUp(60);
    early.leave();
    early.clock.advance(59_000);
    early.come();
    expect(early.locks()).toBe(0);
    // Back in time: the watch goes on, and a later absence is timed afresh.
    early.leave();
    early.clock.advance(60_000);
    expect(early.locks()).toBe(1);
    expect(early.auto.running).toBe(false);
  });

  it("locks on waking when the computer slept past the time, by the wall clock", () => {
    const t = setUp(60);
    t.leave();
    t.clock.sleep(120_000);
    t.come();
    expect(t.locks()).toBe(1);
  });

  it("locks at once on leaving with no delay, and never for idleness", () => {
    const t = setUp(0);
    t.clock.advance(3_600_000);
    expect(t.locks()).toBe(0);
    t.leave();
    expect(t.locks()).toBe(1);
  });

  it("does not count focus moving within the page as leaving", () => {
    const t = setUp(0);
    t.win.dispatchEvent(new Event("blur"));
    t.clock.advance(0);
    expect(t.locks()).toBe(0);
  });

  it("starts no absence while a system file dialog is open or just closed", () => {
    const t = setUp(0);
    t.setDialogs(1);
    t.leave();
    expect(t.locks()).toBe(0);
  });

  it("locks when the page is hidden, and times from there", () => {
    const t = setUp(300);
    t.doc.visibilityState = "hidden";
    t.doc.dispatchEvent(new Event("visibilitychange"));
    t.clock.sleep(301_000);
    t.doc.visibilityState = "visible";
    t.doc.dispatchEvent(new Event("visibilitychange"));
    expect(t.locks()).toBe(1);
  });

  it("locks after the time without input, checked every five seconds; input puts it off", () => {
    const t = setUp(60);
    t.clock.advance(40_000);
    t.type();
    t.clock.advance(55_000);
    expect(t.locks()).toBe(0);
    t.clock.advance(10_000);
    expect(t.locks()).toBe(1);
  });

  it("stops watching when stopped", () => {
    const t = setUp(60);
    t.auto.stop();
    t.clock.advance(600_000);
    t.leave();
    t.clock.advance(600_000);
    expect(t.locks()).toBe(0);
  });
});
