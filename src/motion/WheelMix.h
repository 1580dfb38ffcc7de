#pragma once

// Turns a point of the drive pad into the two wheel speeds, in percent (-99..99, positive
// forward). The pad measures 220·s by 160·s pixels; its centre stands still, the top edge is full
// speed ahead and the sides turn. The arithmetic keeps the precision of each step (single
// precision for the pad's intermediates, extended for the sum that is rounded, halves to even),
// so the pad and the joystick give the robot the same numbers for the same point.
namespace WheelMix {

struct Wheels
{
    int left = 0;
    int right = 0;
};

// The pad keeps points that left it during a drag on its edge; the joystick's points cannot leave
// it and are taken as they are.
enum class Clamp { ToPad, None };
// Precision of the offsets from the pad centre: the pad works in single precision, the joystick
// in double.
enum class Offsets { Single, Double };

// px, py: the point in pad pixels from the pad's top-left corner, y growing downwards.
// scale: the display scale factor; sensitivity: 0 (turns most) .. 7 (turns least).
Wheels mix(double px, double py, double scale, int sensitivity, Clamp clamp = Clamp::ToPad,
           Offsets offsets = Offsets::Single);

} // namespace WheelMix
