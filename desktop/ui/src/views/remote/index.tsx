import { Room } from "../Room";

export function RemoteView() {
  return <Room id="remote" title="Remote screen" later="The remote screen will let a browser elsewhere on your network show and run this program" />;
}
