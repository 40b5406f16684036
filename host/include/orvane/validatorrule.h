// What a parameter validator takes, in words: a validator that also derives from PBValidatorRule has its rule
// added to a script's refusal, so that the user reads why the value was refused and not only which value it was.
#pragma once

#include <orvane/base.h>
#include <orvane/paramtype.h>

class ReferenceMaker;

class PBValidatorRule {
public:
    virtual ~PBValidatorRule() = default;
    // The values the parameter takes, read after "which takes" (for instance "only a strict ancestor of the
    // chain's goal"); empty when there is nothing to say.
    virtual WStr Rule(ReferenceMaker* owner, ParamID id, int tabIndex) = 0;
};
