import type { StartContext } from "../../app/feature";
import { buildDecoderOpts } from "./decoderOpts";
import { shouldAutoStart } from "./reception";

// The audio devices the settings offer.
export async function startOperate({ bridge, store, quietly }: StartContext): Promise<void> {
  const devices = await quietly("list_audio_devices", () => bridge.listAudio());
  if (devices) store.set({ devices });
}

// The back end gets the options at once, so that its UDP output runs without reception; reception
// starts by itself when the settings ask for it, and always in the demonstration.
export async function startedOperate({ bridge, store, actions, quietly, skipping }: StartContext): Promise<void> {
  if (!bridge.demo) await quietly("set_decoder_opts", () => bridge.setDecoderOpts(buildDecoderOpts(store.get().settings)));
  if (bridge.demo || shouldAutoStart(store.get(), bridge.demo)) await skipping("start_rx", () => actions.startReception());
}
