// Saving and restoring the window layout and the configuration backup.
import { useState } from "react";
import { backupStamp, exportConfig, readBackup, restoreBackup } from "../app/configBackup";
import { errorText } from "../app/call";
import { LAYOUT_AUTO_KEY, layoutSavedText, NO_LAYOUT_TEXT } from "../app/popouts";
import { usePage } from "./pageContext";

export function LayoutMenu() {
  const page = usePage();
  const { actions, popouts, store } = page;
  const [open, setOpen] = useState(false);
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

  return (
    <div className="layout-menu">
      <button type="button" className="rail-item" aria-expanded={open} onClick={() => setOpen(!open)}>
        Layout
      </button>
      {open && (
        <div className="menu" role="menu">
          <button type="button" role="menuitem" onClick={() => void saveLayout()}>
            Save layout
          </button>
          <button type="button" role="menuitem" onClick={() => void restoreLayout()}>
            Restore layout
          </button>
          <button type="button" role="menuitem" onClick={() => void saveConfig()}>
            Save config
          </button>
          <button type="button" role="menuitem" onClick={() => void restoreConfig()}>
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
