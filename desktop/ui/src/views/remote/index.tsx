import { Room } from "../Room";

export function RemoteView() {
  return <Room id="remote" title="Remote screen" />;
}
