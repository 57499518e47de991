/** The properties of the kit's one-of-several controls (Select, SegmentedControl). */
export interface ChoiceProps {
  value?: string;
  options: readonly { value: string; label: string }[];
  label: string;
  onchange?: (value: string) => void;
}
