import type { Empty, Feature, PartTypes } from "../../app/feature";
import { LinkView } from ".";
import { createLinkCommands, type LinkCommands, type LinkEvents } from "./commands";

export const LINK: Feature<Empty, LinkCommands, Empty, LinkEvents> = {
  view: { id: "link", label: "WYR-Link", component: LinkView, rail: true },
  commands: createLinkCommands,
};

declare module "../../app/joined" {
  interface Parts {
    link: PartTypes<typeof LINK>;
  }
}
