// The features' widgets at one place of the main window's strips.
import type { StripPlace } from "../app/feature";
import { usePage } from "./pageContext";

export function StripWidgets({ place }: { place: StripPlace }) {
  const { parts } = usePage();
  return (
    <>
      {parts.strips(place).map((Widget, i) => (
        <Widget key={i} />
      ))}
    </>
  );
}
