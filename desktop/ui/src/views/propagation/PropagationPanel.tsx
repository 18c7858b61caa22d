// The settings dialog's propagation section: which engine computes the maps, and how fine a grid.
import { usePage, useApp } from "../../frame/pageContext";
import { ChoiceSetting, InfoSetting, SettingsGroup, TextSetting } from "../../frame/settingsFields";
import { enginePathProblem, GRID_SIZES } from "./settings";

const ENGINE_NOTE =
  "Leave this empty and the program looks for VOACAP's voacapl in its binaries folder, then on the search path, " +
  "and otherwise runs its own engine, wyr-muf. Name another program here by its full path; it is given the area deck " +
  "and must write current.vg1 beside it, as voacapl does.";

const GRID_NOTE =
  "The number of points along each side of the predicted grid. A finer grid draws a smoother map but takes the engine " +
  "longer; if VOACAP stops for taking too long, choose a coarser one.";

export function PropagationPanel() {
  const { actions } = usePage();
  const propagation = useApp((s) => s.settings.propagation);
  const problem = enginePathProblem(propagation.engine);
  return (
    <SettingsGroup title="Prediction engine">
      <TextSetting
        label="Engine program"
        value={propagation.engine}
        wide
        placeholder="empty: voacapl when installed, else wyr-muf"
        onChange={(v) => actions.changeSettings((d) => void (d.propagation.engine = v))}
        note={problem ? <span className="warn">{problem}</span> : ENGINE_NOTE}
      />
      <ChoiceSetting
        label="Grid size"
        value={propagation.grid_size}
        choices={GRID_SIZES}
        onChange={(v) => actions.changeSettings((d) => void (d.propagation.grid_size = v))}
        note={GRID_NOTE}
      />
      <InfoSetting
        label="wyr-muf"
        note="Not VOACAP: it finds each path's maximum usable frequency in the manner of MINIMUF-3.5, with coefficients of its own, and judges the signal against a quiet site's noise for FT8. Every map says which engine computed it."
      >
        MINIMUF-style MUF (own coefficients), with a basic path loss
      </InfoSetting>
    </SettingsGroup>
  );
}
