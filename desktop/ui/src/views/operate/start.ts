import type { StartContext } from "../../app/feature";

// The audio devices the settings offer.
export async function startOperate({ bridge, store, quietly }: StartContext): Promise<void> {
  const devices = await quietly("list_audio_devices", () => bridge.listAudio());
  if (devices) store.set({ devices });
}
