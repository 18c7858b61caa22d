import type { StartContext } from "../../app/feature";
import { shouldAutoStart } from "./reception";

// The audio devices the settings offer.
export async function startOperate({ bridge, store, quietly }: StartContext): Promise<void> {
  const devices = await quietly("list_audio_devices", () => bridge.listAudio());
  if (devices) store.set({ devices });
}

// Reception starts by itself when the settings ask for it, and always in the demonstration.
export async function startedOperate({ bridge, store, actions, skipping }: StartContext): Promise<void> {
  if (bridge.demo || shouldAutoStart(store.get(), bridge.demo)) await skipping("start_rx", () => actions.startReception());
}
