// Saving and restoring the window layout and the configuration backup.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { backupStamp, exportConfig, readBackup, restoreBackup } from "../app/configBackup";
import { errorText } from "../app/call";
import { LAYOUT_AUTO_KEY, layoutSavedText, NO_LAYOUT_TEXT } from "../app/popouts";
import { usePage } from "./pageContext";

export function LayoutMenu() {
  const page = usePage();
  const { actions, popouts, store } = page;
  const [place, setPlace] = useState<CSSProperties | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const open = place !== null;
  const [auto, setAuto] = useState(() => window.localStorage.getItem(LAYOUT_AUTO_KEY) === "1");

  const saveLayout = async () => {
    const n = await popouts.saveLayout();
    if (n !== null) actions.toast("ok", layoutSavedText(n));
  };
  const restoreLayout = async () => {
    if (await popouts.restoreLayout()) actions.toast("ok", "Layout restored.");
    else actions.toast("warn", NO_LAYOUT_TEXT);
  };
  const saveConfig = async () => {
    try {
      const path = await exportConfig(store.get().settings, { storage: window.localStorage });
      await actions.tell(
        "Configuration saved",
        `Your settings, layout and setup are saved in this file. Check it is there before you click OK (the folder has been opened for you): ${path}`,
      );
    } catch (err) {
      actions.toast("error", `Could not save the configuration: ${errorText(err)}`);
    }
  };
  const restoreConfig = async () => {
    const path = await page.bridge.pickConfig().catch(() => null);
    if (!path) return;
    try {
      const file = await page.bridge.readLogFile(path, null);
      const backup = readBackup(file.content ?? "");
      const yes = await actions.ask(
        "Restore configuration",
        `Restore the configuration saved ${backupStamp(backup)} (version ${backup.version})? Your current settings and layout will be replaced, and the window reloads.`,
      );
      if (!yes) return;
      const settings = await restoreBackup(backup, {
        storage: window.localStorage,
        current: store.get().settings,
        save: (doc) => page.persistence.saveNow(doc),
      });
      store.set({ settings });
      await popouts.restoreLayout();
      actions.toast("ok", "Configuration restored. Reloading…");
      setTimeout(() => window.location.reload(), 700);
    } catch (err) {
      actions.toast("error", errorText(err));
    }
  };

  // The menu stands beside the rail, which would clip it, so it is placed in the window itself.
  const toggle = () => {
    const r = button.current?.getBoundingClientRect();
    setPlace(open || !r ? null : { left: r.left, bottom: window.innerHeight - r.top + 2 });
  };
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setPlace(null);
      button.current?.focus();
    };
    const onPointer = (e: PointerEvent) => {
      const target = e.target as Node;
      if (!menu.current?.contains(target) && !button.current?.contains(target)) setPlace(null);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointerdown", onPointer);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pointerdown", onPointer);
    };
  }, [open]);
  const choose = (run: () => unknown) => () => {
    setPlace(null);
    void run();
  };

  return (
    <div className="layout-menu">
      <button type="button" className="rail-item" aria-expanded={open} aria-haspopup="menu" ref={button} onClick={toggle}>
        Settings &amp; layout
      </button>
      {open && (
        <div className="menu" role="menu" style={place} ref={menu}>
          <button type="button" role="menuitem" onClick={choose(() => actions.openSettings())}>
            Settings…
          </button>
          <button type="button" role="menuitem" onClick={choose(saveLayout)}>
            Save layout
          </button>
          <button type="button" role="menuitem" onClick={choose(restoreLayout)}>
            Restore layout
          </button>
          <button type="button" role="menuitem" onClick={choose(saveConfig)}>
            Save config
          </button>
          <button type="button" role="menuitem" onClick={choose(restoreConfig)}>
            Restore config
          </button>
          <label>
            <input
              type="checkbox"
              checked={auto}
              onChange={(e) => {
                setAuto(e.target.checked);
                window.localStorage.setItem(LAYOUT_AUTO_KEY, e.target.checked ? "1" : "0");
              }}
            />
            Restore it when the program starts
          </label>
        </div>
      )}
    </div>
  );
}
